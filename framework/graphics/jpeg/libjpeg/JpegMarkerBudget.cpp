// SPDX-License-Identifier: MIT

#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"

namespace framework {
namespace {

// Either of these ends a walk in TakeUpToScan; entropy-coded data, which has no segment lengths to
// follow, comes after a scan header.
constexpr int kStartOfScan = 0xda;
constexpr int kEndOfPicture = 0xd9;

bool Parameterless(int marker)
{
    // No length field follows these, so the walk must not read one.
    return (marker >= 0xd0 && marker <= 0xd8) || marker == 0x01;
}

bool Table(int marker)
{
    return marker == 0xc4 || marker == 0xcc || marker == 0xdb || marker == 0xdd;
}

} // namespace

bool JpegMarkerBudget::Take(int marker, std::size_t length)
{
    // The count stays negative once spent, so every later call fails too.
    if (--markers < 0)
        return false;
    // The length field counts itself but not the marker's two bytes: a field of 67 costs 69.
    if (Table(marker))
        tableBytes -= static_cast<long long>(2 + length);
    return tableBytes >= 0;
}

bool JpegMarkerBudget::TakeUpToScan(const std::uint8_t *data, std::size_t size, int marker)
{
    std::size_t at = 0;
    for (;;) {
        if (marker == 0) {
            // Fill bytes before a marker are the reader's too; anything
            // else is stray.
            if (at >= size || data[at] != 0xff)
                return true; // past the end, where a segment overruns it
            while (at < size && data[at] == 0xff)
                ++at;
            // FF 00 is a stuffed data byte, not a marker, so nothing is charged.
            if (at == size || data[at] == 0)
                return true;
            marker = data[at++];
        }
        if (Parameterless(marker) || marker == kStartOfScan || marker == kEndOfPicture) {
            if (!Take(marker, 0))
                return false;
            if (marker == kStartOfScan || marker == kEndOfPicture)
                return true;
        } else {
            if (at + 2 > size)
                return true;
            const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
            if (!Take(marker, length))
                return false;
            // The reader skips no less than the length field itself.
            at += length < 2 ? 2 : length;
        }
        // The next round then reads its marker from the data, after checking an `at` that a long
        // segment may have pushed past `size`.
        marker = 0;
    }
}

bool JpegMarkerBudget::TakeAfterStrayBytes(const std::uint8_t *data, std::size_t size)
{
    std::size_t at = 0;
    while (at < size && data[at] == 0xff)
        ++at;
    if (at == size)
        return true;
    const int marker = data[at++];
    // `at` is now past the marker byte, where a held marker's segment starts.
    return TakeUpToScan(data + at, size - at, marker);
}

} // namespace framework

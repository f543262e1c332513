// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/JpegScan.h"

#include "graphics/PictureLimits.h"
#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"
#include "graphics/jpeg/libjpeg/WithJpegHeader.h"

#include <algorithm>

namespace framework {
namespace {

struct Markers
{
    std::size_t heightAt = 0;
    std::size_t scanAt = 0;
    bool baseline = false;
};

// Each band is decoded from a copy of the header, for each thread at once.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

// Walks the markers up to the scan header. Anything libjpeg would skip with
// a warning or read in another way leaves the file to the serial decode,
// and so does a header of more markers or tables than a file may hold.
std::optional<Markers> Walk(const std::uint8_t *data, std::size_t size)
{
    Markers markers;
    JpegMarkerBudget budget;
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > size || data[at] != 0xff)
            return std::nullopt;
        while (at + 4 <= size && data[at + 1] == 0xff && at <= kMaxHeaderBytes)
            ++at;
        if (at + 4 > size)
            return std::nullopt;
        const std::uint8_t marker = data[at + 1];
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd9) || length < 2 ||
            !budget.Take(marker, length) || at > kMaxHeaderBytes)
            return std::nullopt;
        if (marker == 0xc0 || marker == 0xc1) {
            if (markers.baseline || length < 8) // the size read from it at once
                return std::nullopt;
            markers.baseline = true;
            markers.heightAt = at + 5;
        } else if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                   marker != 0xcc) {
            return std::nullopt; // progressive, lossless, arithmetic-coded
        } else if (marker == 0xda) {
            markers.scanAt = at;
            return markers.baseline ? std::optional(markers) : std::nullopt;
        }
        at += 2 + length;
    }
}

HuffmanCodes CodesOf(const JHUFF_TBL &table)
{
    HuffmanCodes codes;
    std::copy(std::begin(table.bits), std::end(table.bits), codes.counts.begin());
    std::copy(std::begin(table.huffval), std::end(table.huffval), codes.symbols.begin());
    return codes;
}

// libjpeg-turbo's reading of the header, in plain C state between its
// setjmp and the library.
bool ReadHeader(const std::uint8_t *data, std::size_t size, JpegScan &scan) noexcept
{
    return WithJpegHeader(data, size, [&](jpeg_decompress_struct &info) {
        const bool read = !info.progressive_mode && !info.arith_code && info.data_precision == 8 &&
                          info.comps_in_scan == info.num_components &&
                          (info.num_components == 1 || info.num_components == 3) && info.Ss == 0 &&
                          info.Se == 63 && info.Ah == 0 && info.Al == 0 &&
                          !jpeg_has_multiple_scans(&info);
        if (read) {
            scan.width = int(info.image_width);
            scan.height = int(info.image_height);
            scan.restartInterval = info.restart_interval;
            scan.dataAt = size - info.src->bytes_in_buffer;
            for (int i = 0; i < info.comps_in_scan; ++i) {
                const jpeg_component_info &c = *info.cur_comp_info[i];
                scan.components.push_back(
                    {c.h_samp_factor, c.v_samp_factor, c.dc_tbl_no, c.ac_tbl_no});
            }
            for (int i = 0; i < 4; ++i) {
                if (info.dc_huff_tbl_ptrs[i])
                    scan.dcCodes[std::size_t(i)] = CodesOf(*info.dc_huff_tbl_ptrs[i]);
                if (info.ac_huff_tbl_ptrs[i])
                    scan.acCodes[std::size_t(i)] = CodesOf(*info.ac_huff_tbl_ptrs[i]);
            }
        }
        return read;
    });
}

int Ceil(long long a, long long b)
{
    return int((a + b - 1) / b);
}

int BigEndian16(const std::uint8_t *at)
{
    return at[0] << 8 | at[1];
}

} // namespace

std::optional<JpegScan> JpegScan::Read(const std::uint8_t *data, std::size_t size,
                                       long long minimumPixels)
{
    const std::optional<Markers> markers = Walk(data, size);
    if (!markers)
        return std::nullopt;
    // The size from the frame header, before libjpeg reads the rest.
    const int height = BigEndian16(data + markers->heightAt);
    const int width = BigEndian16(data + markers->heightAt + 2);
    JpegScan scan;
    if (static_cast<long long>(width) * height < minimumPixels || !Drawable(QSize(width, height)) ||
        !ReadHeader(data, size, scan))
        return std::nullopt;
    scan.heightAt = markers->heightAt;
    scan.scanAt = markers->scanAt;
    // libjpeg must have read the scan header the walk found.
    const std::size_t scanLength = std::size_t(data[scan.scanAt + 2]) << 8 | data[scan.scanAt + 3];
    if (scan.scanAt + 2 + scanLength != scan.dataAt)
        return std::nullopt;

    int maxH = 1, maxV = 1;
    for (const Component &c : scan.components) {
        maxH = std::max(maxH, c.horizontal);
        maxV = std::max(maxV, c.vertical);
        // libjpeg refuses other table numbers only once it decodes.
        if (c.dcTable < 0 || c.dcTable > 3 || c.acTable < 0 || c.acTable > 3)
            return std::nullopt;
        if (!scan.dcCodes[std::size_t(c.dcTable)] || !scan.acCodes[std::size_t(c.acTable)])
            return std::nullopt; // libjpeg would use its default tables
    }
    if (scan.components.size() == 1) {
        // A scan of one component is of single blocks, whatever its sampling.
        const Component &c = scan.components.front();
        scan.mcuWidth = scan.mcuHeight = 8;
        scan.mcusAcross = Ceil(Ceil(static_cast<long long>(scan.width) * c.horizontal, maxH), 8);
        scan.mcuRows = Ceil(Ceil(static_cast<long long>(scan.height) * c.vertical, maxV), 8);
        scan.blockComponents = {0};
        return scan;
    }
    scan.mcuWidth = 8 * maxH;
    scan.mcuHeight = 8 * maxV;
    scan.mcusAcross = Ceil(scan.width, scan.mcuWidth);
    scan.mcuRows = Ceil(scan.height, scan.mcuHeight);
    for (std::size_t i = 0; i < scan.components.size(); ++i) {
        const Component &c = scan.components[i];
        scan.blockComponents.insert(scan.blockComponents.end(),
                                    std::size_t(c.horizontal * c.vertical), int(i));
        if (c.vertical != maxV)
            scan.verticallySubsampled = true;
    }
    return scan;
}

} // namespace framework

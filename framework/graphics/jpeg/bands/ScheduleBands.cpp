// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/ScheduleBands.h"

#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

namespace framework {
namespace {

int BandStart(int rows, int bands, int band)
{
    return int(static_cast<long long>(rows) * band / bands);
}

// A band taken with a row of overlap above and below decodes two rows more
// than it keeps, so fewer are not worth taking.
constexpr int kFewestRowsTakenWithOverlap = 6;

} // namespace

bool ScheduleBands(ThreadPool &pool, int rows, bool overlapping,
                   const std::function<bool(int first, int end, RowClaims &claims)> &decode)
{
    // The bands' decoders take and free their memory on the pool's threads.
    const ThreadPool::HandingBackFreedMemory handingBack;
    const int threads = pool.Threads();
    const int bands = std::min(threads, rows);
    const int fewestTaken = overlapping ? kFewestRowsTakenWithOverlap : 2;
    // Each band begins with a row at least, and a band taken from keeps one
    // at least, so there are never more bands than rows.
    std::vector<RowClaims> ranges(static_cast<std::size_t>(rows));
    for (int band = 0; band < bands; ++band)
        ranges[std::size_t(band)].Reset(BandStart(rows, bands, band),
                                        BandStart(rows, bands, band + 1));
    std::atomic<int> handedOut{0};
    std::atomic<int> made{bands};
    std::atomic<bool> decoded{true};
    // A band that throws (its memory refused) ends the others' work too;
    // the pool carries the exception to the caller.
    const auto run = [&](int slot, int first, int end) {
        try {
            if (decoded.load(std::memory_order_relaxed) &&
                !decode(first, end, ranges[std::size_t(slot)]))
                decoded = false;
        } catch (...) {
            decoded = false;
            throw;
        }
    };
    pool.Run(threads, [&](int) {
        for (int band; (band = handedOut.fetch_add(1)) < bands;)
            run(band, BandStart(rows, bands, band), BandStart(rows, bands, band + 1));
        while (decoded.load(std::memory_order_relaxed)) {
            int most = 0;
            RowClaims *victim = nullptr;
            for (int slot = 0, count = made.load(); slot < count; ++slot)
                if (const int left = ranges[std::size_t(slot)].Left(); left > most) {
                    most = left;
                    victim = &ranges[std::size_t(slot)];
                }
            if (!victim || most < fewestTaken)
                return;
            if (const std::optional<std::pair<int, int>> taken = victim->TakeHalf(fewestTaken)) {
                const int slot = made.fetch_add(1);
                ranges[std::size_t(slot)].Reset(taken->first, taken->second);
                run(slot, taken->first, taken->second);
            }
        }
    });
    return decoded;
}

std::optional<QImage>
DecodeInBands(ThreadPool &pool, int width, int height, int rows, bool overlapping,
              const std::function<bool(int first, int end, RowClaims &claims, std::uint8_t *pixels,
                                       std::size_t stride)> &decode)
{
    QImage image = HugePageImage(width, height);
    if (image.isNull())
        throw std::bad_alloc();
    std::uint8_t *const pixels = image.bits();
    const auto stride = std::size_t(image.bytesPerLine());
    if (!ScheduleBands(pool, rows, overlapping, [&](int first, int end, RowClaims &claims) {
            return decode(first, end, claims, pixels, stride);
        }))
        return std::nullopt;
    return image;
}

} // namespace framework

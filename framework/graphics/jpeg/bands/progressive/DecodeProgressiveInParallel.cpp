// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/progressive/DecodeProgressiveInParallel.h"

#include "graphics/jpeg/bands/ParallelJpegOptions.h"
#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/jpeg/bands/progressive/ProgressiveBandFile.h"
#include "graphics/jpeg/bands/progressive/ProgressiveIndex.h"
#include "graphics/jpeg/bands/progressive/ProgressiveJpeg.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace framework {
namespace {

// More bands than threads keep the last ones short, as they begin only once
// the scans are read to their end.
int Bands(int rows, int fewestRows, int threads)
{
    return std::clamp(rows / std::max(1, fewestRows), 1, 2 * threads);
}

int BandStart(int rows, int bands, int band)
{
    return int(static_cast<long long>(rows) * band / bands);
}

} // namespace

std::optional<QImage> DecodeProgressiveInParallel(const std::uint8_t *data, std::size_t size,
                                                  const ParallelJpegOptions &options,
                                                  ThreadPool &pool)
{
    // On two threads the reading of the scans and the bands' own work cost
    // more than the second thread saves (0.93 of a decode against 0.88 for
    // the serial decode into huge pages, on the 24-megapixel photo).
    if (pool.Threads() < 3)
        return std::nullopt;
    const std::optional<ProgressiveJpeg> file =
        ProgressiveJpeg::Read(data, size, options.minimumPixels.value_or(0));
    if (!file)
        return std::nullopt;
    // The bands hold no more coefficients at once than the serial decode,
    // which asks this before it reads the scans.
    if (!HasRoomForImage(file->width, file->height, std::size_t(file->coefficientBytes)))
        throw std::bad_alloc();
    QImage image = HugePageImage(file->width, file->height);
    if (image.isNull())
        throw std::bad_alloc();
    std::uint8_t *const pixels = image.bits();
    const auto stride = std::size_t(image.bytesPerLine());

    // The scans are read first, side by side; each band is decoded once
    // every scan is read past its rows, while the reading goes on below.
    ProgressiveIndex index(*file);
    const int scans = int(file->scans.size());
    const int bands = Bands(file->mcuRows, options.progressiveBandRows, pool.Threads());
    std::atomic<bool> decoded{true};
    const auto decode = [&](int task) {
        if (task < scans) {
            if (!decoded.load(std::memory_order_relaxed)) {
                index.Fail(task);
                return;
            }
            if (!index.Read(task))
                decoded = false;
            return;
        }
        const int first = BandStart(file->mcuRows, bands, task - scans);
        const int end = BandStart(file->mcuRows, bands, task - scans + 1);
        RowClaims claims;
        claims.Reset(first, end);
        const ProgressiveBandFile band(data, *file, index, first, end, claims);
        try {
            if (!index.WaitFor(band.EndOfRead()) || !decoded.load(std::memory_order_relaxed) ||
                !band.Decode(pixels, stride))
                decoded = false;
        } catch (...) {
            decoded = false;
            throw;
        }
    };
    // The bands' decoders take and free their memory on the pool's threads.
    {
        const ThreadPool::HandingBackFreedMemory handingBack;
        pool.Run(scans + bands, decode);
    }
    if (!decoded)
        return std::nullopt;
    return image;
}

} // namespace framework

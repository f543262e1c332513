// SPDX-License-Identifier: MIT

#include "graphics/DecodeJpegInParallel.h"

#include "graphics/BandRange.h"
#include "graphics/EntropySegment.h"
#include "graphics/HugePageImage.h"
#include "graphics/JpegBand.h"
#include "graphics/JpegScan.h"
#include "graphics/McuParser.h"
#include "graphics/McuRowIndex.h"
#include "graphics/PictureLimits.h"
#include "graphics/ThreadPool.h"

#include <algorithm>
#include <atomic>

namespace framework {
namespace {

// Chunks of the data for the threads to read: a few for each, so that none
// waits long for the slowest, and long against how far a reading runs on to
// fall into step.
std::size_t ChunkBytes(std::size_t data, int threads)
{
    // Four chunks a thread, held between 64 KiB and 16 MiB: 64 MiB on 8 threads gives 2 MiB each,
    // while 1 MiB would give 32 KiB and is raised to 64.
    return std::clamp<std::size_t>(data / std::size_t(4 * threads), 64 << 10, 16 << 20);
}

int BandStart(int rows, int bands, int band)
{
    return int(static_cast<long long>(rows) * band / bands);
}

// A band taken with a row of overlap above and below decodes two rows more
// than it keeps, so fewer are not worth taking.
constexpr int kFewestRowsTakenWithOverlap = 6;

} // namespace

std::optional<QImage> DecodeJpegInParallel(const std::uint8_t *data, std::size_t size,
                                           const ParallelJpegOptions &options)
{
    ThreadPool *const pool = ThreadPool::Instance();
    if (!pool || pool->Threads() < 2)
        return std::nullopt;
    const std::optional<JpegScan> scan = JpegScan::Read(data, size);
    if (!scan || scan->restartInterval != 0 ||
        static_cast<long long>(scan->width) * scan->height < options.minimumPixels ||
        !Drawable(QSize(scan->width, scan->height)))
        return std::nullopt;
    const std::optional<McuParser> parser = McuParser::Make(*scan);
    if (!parser)
        return std::nullopt;
    const std::size_t chunkBytes = options.chunkBytes > 0
                                       ? options.chunkBytes
                                       : ChunkBytes(size - scan->dataAt, pool->Threads());
    const std::optional<EntropySegment> segment =
        EntropySegment::Find(data, size, scan->dataAt, chunkBytes, *pool);
    if (!segment)
        return std::nullopt;
    const std::optional<std::vector<McuRowStart>> rows =
        IndexMcuRows(*scan, *parser, *segment, *pool);
    if (!rows)
        return std::nullopt;

    QImage image = HugePageImage(scan->width, scan->height);
    if (image.isNull())
        return std::nullopt;
    // As many bands as threads, of whole MCU rows, to begin with; a thread
    // that is done then takes half of what is left of the band with most
    // left, so that a thread the system holds back holds up no one.
    const int threads = pool->Threads();
    const int bands = std::min(threads, scan->mcuRows);
    const int fewestTaken = scan->verticallySubsampled ? kFewestRowsTakenWithOverlap : 2;
    std::vector<BandRange> ranges(std::size_t(scan->mcuRows) + std::size_t(bands));
    for (int band = 0; band < bands; ++band)
        ranges[std::size_t(band)].Reset(BandStart(scan->mcuRows, bands, band),
                                        BandStart(scan->mcuRows, bands, band + 1));
    std::atomic<int> handedOut{0};
    std::atomic<int> made{bands};
    const JpegBand::Picture picture{data, *scan, *parser, *segment, *rows};
    std::atomic<bool> decoded{true};
    std::uint8_t *const pixels = image.bits();
    const auto stride = std::size_t(image.bytesPerLine());
    const auto decode = [&](int slot, int first, int end) {
        if (decoded.load(std::memory_order_relaxed) &&
            !JpegBand(picture, first, end, ranges[std::size_t(slot)]).Decode(pixels, stride))
            decoded = false;
    };
    pool->Run(threads, [&](int) {
        for (int band; (band = handedOut.fetch_add(1)) < bands;)
            decode(band, BandStart(scan->mcuRows, bands, band),
                   BandStart(scan->mcuRows, bands, band + 1));
        while (decoded.load(std::memory_order_relaxed)) {
            int most = 0;
            BandRange *victim = nullptr;
            for (int slot = 0, count = made.load(); slot < count; ++slot)
                if (const int left = ranges[std::size_t(slot)].Left(); left > most) {
                    most = left;
                    victim = &ranges[std::size_t(slot)];
                }
            if (!victim || most < fewestTaken)
                return;
            if (const std::optional<std::pair<int, int>> taken = victim->TakeHalf(fewestTaken)) {
                // Each band keeps a row at least, so there are never more
                // bands than rows.
                const int slot = made.fetch_add(1);
                ranges[std::size_t(slot)].Reset(taken->first, taken->second);
                decode(slot, taken->first, taken->second);
            }
        }
    });
    if (!decoded)
        return std::nullopt;
    return image;
}

} // namespace framework

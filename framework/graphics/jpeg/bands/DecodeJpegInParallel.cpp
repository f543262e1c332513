// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/DecodeJpegInParallel.h"

#include "graphics/jpeg/bands/BandRange.h"
#include "graphics/jpeg/bands/DecodeInBands.h"
#include "graphics/jpeg/bands/DecodeJpegIntervals.h"
#include "graphics/jpeg/bands/DecodeProgressiveInParallel.h"
#include "graphics/jpeg/bands/EntropySegment.h"
#include "graphics/jpeg/bands/JpegBand.h"
#include "graphics/jpeg/bands/JpegScan.h"
#include "graphics/jpeg/bands/McuParser.h"
#include "graphics/jpeg/bands/McuRowIndex.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <limits>
#include <new>

namespace framework {
namespace {

// Chunks of the data for the threads to read: a few for each, so that none
// waits long for the slowest, and long against how far a reading runs on to
// fall into step.
std::size_t ChunkBytes(std::size_t data, int threads)
{
    // Four chunks a thread, held between 64 KiB and 16 MiB: with 8 threads, 64 MiB of data gives
    // chunks of 2 MiB, while 1 MiB would give 32 KiB and is raised to 64 KiB.
    return std::clamp<std::size_t>(data / std::size_t(4 * threads), 64 << 10, 16 << 20);
}

} // namespace

long long MinimumSplitPixels(int threads)
{
    // Eight threads or more split from 1,048,576 pixels, three to seven from 2,097,152; with two,
    // the limit is the largest long long, which keeps pictures whole.
    if (threads >= 8)
        return 1 << 20;
    return threads >= 3 ? 1 << 21 : std::numeric_limits<long long>::max();
}

std::optional<QImage> DecodeJpegInParallel(const std::uint8_t *data, std::size_t size,
                                           const ParallelJpegOptions &options)
{
    ThreadPool *const pool = ThreadPool::Instance();
    if (!pool || pool->Threads() < 2)
        return std::nullopt;
    ParallelJpegOptions chosen = options;
    if (!chosen.minimumPixels)
        chosen.minimumPixels = MinimumSplitPixels(pool->Threads());
    // Null here may just mean that the picture is not progressive, so the baseline path below
    // still gets its turn.
    if (std::optional<QImage> progressive = DecodeProgressiveInParallel(data, size, chosen, *pool))
        return progressive;
    const std::optional<JpegScan> scan = JpegScan::Read(data, size, *chosen.minimumPixels);
    if (!scan)
        return std::nullopt;
    // Only the bytes from the scan's data on are shared out, so long headers do not make the
    // chunks larger.
    const std::size_t chunkBytes = options.chunkBytes > 0
                                       ? options.chunkBytes
                                       : ChunkBytes(size - scan->dataAt, pool->Threads());
    // Data with restart intervals leaves here, before the parser, the segment and the row index
    // are built, none of which that path is given.
    if (scan->restartInterval != 0)
        return DecodeJpegIntervals(data, size, *scan, chunkBytes, *pool);
    const std::optional<McuParser> parser = McuParser::Make(*scan);
    if (!parser)
        return std::nullopt;
    // The row index is built from this segment and the parser, and the bands need all three, so a
    // null at any step ends the split.
    const std::optional<EntropySegment> segment =
        EntropySegment::Find(data, size, scan->dataAt, chunkBytes, *pool);
    if (!segment)
        return std::nullopt;
    const std::optional<std::vector<McuRowStart>> rows =
        IndexMcuRows(*scan, *parser, *segment, *pool);
    if (!rows)
        return std::nullopt;

    // The bitmap is allocated only once the rows are indexed, so data refused in the steps above
    // costs no picture memory.
    QImage image = HugePageImage(scan->width, scan->height);
    if (image.isNull())
        throw std::bad_alloc(); // the serial decode would need the same
    const JpegBand::Picture picture{data, *scan, *parser, *segment, *rows};
    std::uint8_t *const pixels = image.bits();
    const auto stride = std::size_t(image.bytesPerLine());
    const bool decoded =
        DecodeInBands(*pool, scan->mcuRows, scan->verticallySubsampled,
                      [&](int first, int end, BandRange &claims) {
                          return JpegBand(picture, first, end, claims).Decode(pixels, stride);
                      });
    // A failed band may leave the bitmap partly written, so it is dropped and the caller gets null
    // instead.
    if (!decoded)
        return std::nullopt;
    return image;
}

} // namespace framework

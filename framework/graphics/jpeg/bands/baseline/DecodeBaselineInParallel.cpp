// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/DecodeBaselineInParallel.h"

#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/jpeg/bands/ScheduleBands.h"
#include "graphics/jpeg/bands/baseline/BandFile.h"
#include "graphics/jpeg/bands/baseline/DecodeJpegIntervals.h"
#include "graphics/jpeg/bands/baseline/EntropySegment.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"
#include "graphics/jpeg/bands/baseline/McuParser.h"
#include "graphics/jpeg/bands/baseline/McuRowIndex.h"
#include "graphics/memory/ThreadPool.h"

#include <algorithm>

namespace framework {
namespace {

// Chunks of the data for the threads to read: a few for each, so that none
// waits long for the slowest, and long against how far a reading runs on to
// fall into step.
std::size_t ChunkBytes(std::size_t data, int threads)
{
    // With 8 threads, 64 MiB of data gives 64 / 32 = 2 MiB a chunk; 1 MiB would give 32 KiB, which
    // is raised to 64 KiB, so 16 chunks.
    return std::clamp<std::size_t>(data / std::size_t(4 * threads), 64 << 10, 16 << 20);
}

} // namespace

std::optional<QImage> DecodeBaselineInParallel(const std::uint8_t *data, std::size_t size,
                                               const ParallelJpegOptions &options, ThreadPool &pool)
{
    const std::optional<JpegScan> scan = JpegScan::Read(data, size, *options.minimumPixels);
    if (!scan)
        return std::nullopt;
    // A positive option is taken as it is, outside the clamp; 0 asks for a size from the data left
    // after the scan header.
    const std::size_t chunkBytes = options.chunkBytes > 0
                                       ? options.chunkBytes
                                       : ChunkBytes(size - scan->dataAt, pool.Threads());
    // Must come before EntropySegment::Find, which takes the first marker for the end of the data
    // and gives null at a restart marker.
    if (scan->restartInterval != 0)
        return DecodeJpegIntervals(data, size, *scan, chunkBytes, pool);
    const std::optional<McuParser> parser = McuParser::Make(*scan);
    if (!parser)
        return std::nullopt;
    const std::optional<EntropySegment> segment =
        EntropySegment::Find(data, size, scan->dataAt, chunkBytes, pool);
    if (!segment)
        return std::nullopt;
    // BandFile::Decode reads rows[to].bit as its band's end, with `to` as high as mcuRows, so the
    // index needs an entry past the last row.
    const std::optional<std::vector<McuRowStart>> rows =
        IndexMcuRows(*scan, *parser, *segment, pool);
    if (!rows)
        return std::nullopt;

    // Refers to the locals above without copying them, and each BandFile refers to it in turn, so
    // all must outlive the last band's decode.
    const BandFile::Picture picture{data, *scan, *parser, *segment, *rows};
    return DecodeInBands(
        pool, scan->width, scan->height, scan->mcuRows, scan->verticallySubsampled,
        [&](int first, int end, RowClaims &claims, std::uint8_t *pixels, std::size_t stride) {
            // `first` and `end` count MCU rows, and `pixels` is row 0 of the whole bitmap: Decode
            // adds the band's own offset.
            return BandFile(picture, first, end, claims).Decode(pixels, stride);
        });
}

} // namespace framework

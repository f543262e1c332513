// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/McuRowIndex.h"

#include "graphics/jpeg/bands/baseline/EntropySegment.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"
#include "graphics/jpeg/bands/baseline/McuParser.h"
#include "graphics/memory/ThreadPool.h"

#include <atomic>

namespace framework {
namespace {

// How far a chunk's reading runs on into the next one to fall into step.
constexpr std::size_t kOverrunBytes = 12 << 10;
// Cumulative DC sums are kept in 32 bits; a reading that goes beyond this
// is no true one.
constexpr std::int64_t kDcRange = std::int64_t(1) << 30;

// The MCU starts a chunk's reading found: bits from the chunk's start, and
// the sums of DC differences up to each, by component.
struct ChunkStarts
{
    std::vector<std::uint32_t> bit;
    std::vector<std::int32_t> dc;     // Components() a start
    std::vector<std::size_t> badCode; // the starts of MCUs with a code no symbol has
};

void ReadChunk(const McuParser &parser, const EntropySegment &segment,
               const EntropySegment::Chunk &chunk, std::atomic<std::int64_t> &budget,
               ChunkStarts &starts)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(chunk.unstuffedSize) + kOverrunBytes + McuParser::kBlockSlackBytes);
    segment.Unstuff(chunk.unstuffedBegin, std::size_t(chunk.unstuffedSize) + kOverrunBytes, bytes);
    const std::uint64_t limit = std::uint64_t(bytes.size()) * 8;
    bytes.resize(bytes.size() + McuParser::kBlockSlackBytes, 0);

    const int components = parser.Components();
    std::array<std::int64_t, McuParser::kMaxComponents> dc{};
    std::uint64_t position = 0;
    const auto record = [&] {
        starts.bit.push_back(std::uint32_t(position));
        for (int c = 0; c < components; ++c)
            starts.dc.push_back(std::int32_t(dc[std::size_t(c)]));
    };
    record();
    constexpr std::int64_t kBatch = 1024;
    for (;;) {
        const McuParser::Read read = parser.Skip(bytes.data(), position, limit, dc.data());
        if (read == McuParser::Read::PastLimit)
            return;
        if (read == McuParser::Read::WithBadCode)
            starts.badCode.push_back(starts.bit.size() - 1);
        for (int c = 0; c < components; ++c)
            if (dc[std::size_t(c)] >= kDcRange || dc[std::size_t(c)] <= -kDcRange)
                return;
        record();
        if (starts.bit.size() % kBatch == 0 && budget.fetch_sub(kBatch) < kBatch)
            return;
    }
}

} // namespace

std::optional<std::vector<McuRowStart>> IndexMcuRows(const JpegScan &scan, const McuParser &parser,
                                                     const EntropySegment &segment,
                                                     ThreadPool &pool)
{
    const std::vector<EntropySegment::Chunk> &chunks = segment.Chunks();
    const std::int64_t across = scan.mcusAcross;
    const std::int64_t total = across * scan.mcuRows;
    // The true MCUs once, and what the chunks read before falling into
    // step, twice over.
    std::atomic<std::int64_t> budget{2 * total + std::int64_t(chunks.size()) * 4096};
    std::vector<ChunkStarts> starts(chunks.size());
    pool.Run(int(chunks.size()), [&](int i) {
        ReadChunk(parser, segment, chunks[std::size_t(i)], budget, starts[std::size_t(i)]);
    });
    if (budget.load() < 0)
        return std::nullopt;

    // Walks the true MCUs: those of the first chunk, then of each next one
    // from where the walk meets one of its starts.
    const int components = parser.Components();
    std::vector<McuRowStart> rows(std::size_t(scan.mcuRows) + 1);
    std::size_t chunk = 0;
    std::size_t index = 0;                // in starts[chunk]
    std::size_t next = 0;                 // the first start of the next chunk not yet passed
    std::size_t bad = 0;                  // in starts[chunk].badCode
    std::array<std::int64_t, 3> offset{}; // true sums less the chunk's own
    const auto bitOf = [&](std::size_t c, std::size_t i) {
        return chunks[c].unstuffedBegin * 8 + starts[c].bit[i];
    };
    const auto dcOf = [&](std::size_t c, std::size_t i, int component) {
        return std::int64_t(starts[c].dc[i * std::size_t(components) + std::size_t(component)]);
    };
    for (std::int64_t mcu = 0; mcu <= total; ++mcu, ++index) {
        if (index >= starts[chunk].bit.size())
            return std::nullopt;
        const std::uint64_t bit = bitOf(chunk, index);
        while (chunk + 1 < chunks.size() && bit >= chunks[chunk + 1].unstuffedBegin * 8) {
            const ChunkStarts &ahead = starts[chunk + 1];
            while (next < ahead.bit.size() && bitOf(chunk + 1, next) < bit)
                ++next;
            if (next >= ahead.bit.size() || bitOf(chunk + 1, next) != bit)
                break;
            for (int c = 0; c < components; ++c)
                offset[std::size_t(c)] += dcOf(chunk, index, c) - dcOf(chunk + 1, next, c);
            ++chunk;
            index = next;
            next = 0;
            bad = 0;
        }
        // A code no symbol has reads differently in a band whose DC table
        // is widened, so such a picture is left to the serial decode.
        const std::vector<std::size_t> &badCode = starts[chunk].badCode;
        while (bad < badCode.size() && badCode[bad] < index)
            ++bad;
        if (mcu < total && bad < badCode.size() && badCode[bad] == index)
            return std::nullopt;
        if (mcu % across == 0) {
            McuRowStart &row = rows[std::size_t(mcu / across)];
            row.bit = bit;
            for (int c = 0; c < components; ++c)
                row.dc[std::size_t(c)] = offset[std::size_t(c)] + dcOf(chunk, index, c);
        }
    }
    return rows;
}

} // namespace framework

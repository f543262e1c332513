// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/RestartIntervals.h"

#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace framework {
namespace {

// The markers whose FF lies in one chunk, up to the first that is not a
// restart marker.
struct ChunkMarkers
{
    std::vector<std::size_t> after; // the byte after each restart marker
    std::vector<std::uint8_t> number;
    bool ended = false;      // at another marker, or the end of the file
    std::uint8_t ending = 0; // that marker's code; 0 for the end of the file
    bool whole = true;       // false where the budget ran out first
};

void FindInChunk(const std::uint8_t *data, std::size_t size, std::size_t from, std::size_t to,
                 std::atomic<std::int64_t> &budget, ChunkMarkers &found)
{
    for (std::size_t at = from; at < to;) {
        const auto *ff = static_cast<const std::uint8_t *>(std::memchr(data + at, 0xff, to - at));
        if (!ff)
            return;
        // libjpeg-turbo takes any run of FF as one.
        std::size_t code = std::size_t(ff - data) + 1;
        while (code < size && data[code] == 0xff)
            ++code;
        if (code >= size) {
            found.ended = true;
            return;
        }
        at = code + 1;
        if (data[code] == 0x00)
            continue; // a data byte FF
        if (data[code] < 0xd0 || data[code] > 0xd7) {
            found.ended = true;
            found.ending = data[code];
            return;
        }
        if (budget.fetch_sub(1, std::memory_order_relaxed) <= 0) {
            found.whole = false;
            return;
        }
        found.after.push_back(at);
        found.number.push_back(data[code] & 7);
    }
}

} // namespace

std::optional<RestartIntervals> RestartIntervals::Find(const std::uint8_t *data, std::size_t size,
                                                       std::size_t dataAt, std::size_t intervals,
                                                       std::size_t chunkBytes, ThreadPool &pool)
{
    // Chunk ends never fall after an FF, so that each marker's code, and
    // each stuffed byte, lies in the chunk of its FF.
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t begin = dataAt; begin < size;) {
        std::size_t end = std::min(size, begin + chunkBytes);
        while (end < size && data[end - 1] == 0xff)
            ++end;
        chunks.emplace_back(begin, end);
        begin = end;
    }
    std::vector<ChunkMarkers> found(chunks.size());
    std::atomic<std::size_t> firstEnded{chunks.size()};
    // The markers of this scan, and room for those of chunks read past its
    // end before its end was found (the data of a picture the file holds
    // after this one, as phones append their previews).
    std::atomic<std::int64_t> budget{2 * std::int64_t(intervals) + 4096};
    pool.Run(int(chunks.size()), [&](int i) {
        const auto chunk = std::size_t(i);
        if (chunk > firstEnded.load(std::memory_order_relaxed))
            return;
        FindInChunk(data, size, chunks[chunk].first, chunks[chunk].second, budget, found[chunk]);
        if (found[chunk].ended) {
            std::size_t seen = firstEnded.load();
            while (chunk < seen && !firstEnded.compare_exchange_weak(seen, chunk))
                ;
        }
    });
    const std::size_t last = firstEnded.load();
    if (last >= chunks.size())
        return std::nullopt; // the file ends inside the data
    RestartIntervals result;
    result.starts_.reserve(intervals);
    result.starts_.push_back(dataAt);
    for (std::size_t chunk = 0; chunk <= last; ++chunk) {
        const ChunkMarkers &markers = found[chunk];
        if (!markers.whole)
            return std::nullopt;
        for (std::size_t i = 0; i < markers.after.size(); ++i) {
            if (result.starts_.size() >= intervals ||
                markers.number[i] != ((result.starts_.size() - 1) & 7))
                return std::nullopt;
            result.starts_.push_back(markers.after[i]);
        }
    }
    if (found[last].ending != 0xd9 || result.starts_.size() != intervals)
        return std::nullopt;
    return result;
}

} // namespace framework

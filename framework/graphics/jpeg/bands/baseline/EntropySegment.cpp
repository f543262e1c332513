// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/EntropySegment.h"

#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace framework {
namespace {

struct Unstuffed
{
    std::size_t bytes = 0; // unstuffed
    std::size_t end = 0;   // where reading stopped, in the file
    bool marker = false;   // stopped at a marker, which starts at `end`
    bool fill = false;     // a data byte FF written with more than one FF
};

// Unstuffs from `from` until `to`, or a marker before it; `out` may be null
// to count alone. `to` must not fall inside a stuffed FF.
Unstuffed UnstuffRange(const std::uint8_t *data, std::size_t size, std::size_t from, std::size_t to,
                       std::uint8_t *out, std::size_t room)
{
    Unstuffed result;
    std::size_t at = from;
    while (at < to && result.bytes < room) {
        const auto *ff = static_cast<const std::uint8_t *>(std::memchr(data + at, 0xff, to - at));
        std::size_t plain = (ff ? std::size_t(ff - data) : to) - at;
        plain = std::min(plain, room - result.bytes);
        if (out)
            std::memcpy(out + result.bytes, data + at, plain);
        result.bytes += plain;
        at += plain;
        if (at >= to || result.bytes >= room)
            break;
        std::size_t next = at + 1;
        while (next < size && data[next] == 0xff)
            ++next;
        if (next >= size || data[next] != 0) {
            result.marker = true;
            result.end = at;
            return result;
        }
        if (next > at + 1)
            result.fill = true;
        if (out)
            out[result.bytes] = 0xff;
        ++result.bytes;
        at = next + 1;
    }
    result.end = at;
    return result;
}

} // namespace

std::optional<EntropySegment> EntropySegment::Find(const std::uint8_t *data, std::size_t size,
                                                   std::size_t dataAt, std::size_t chunkBytes,
                                                   ThreadPool &pool)
{
    EntropySegment segment(data, size);
    // Chunk ends never fall after an FF, so that each stuffed byte lies in
    // the chunk of its FF.
    for (std::size_t begin = dataAt; begin < size;) {
        std::size_t end = std::min(size, begin + chunkBytes);
        while (end < size && data[end - 1] == 0xff)
            ++end;
        segment.chunks_.push_back({begin, end, 0, 0});
        begin = end;
    }
    std::vector<Unstuffed> counted(segment.chunks_.size());
    std::atomic<std::size_t> firstMarker{segment.chunks_.size()};
    pool.Run(int(segment.chunks_.size()), [&](int i) {
        if (std::size_t(i) > firstMarker.load(std::memory_order_relaxed))
            return; // past the end of the data
        const Chunk &chunk = segment.chunks_[std::size_t(i)];
        counted[std::size_t(i)] =
            UnstuffRange(data, size, chunk.begin, chunk.end, nullptr, SIZE_MAX);
        if (counted[std::size_t(i)].marker) {
            std::size_t seen = firstMarker.load();
            while (std::size_t(i) < seen &&
                   !firstMarker.compare_exchange_weak(seen, std::size_t(i)))
                ;
        }
    });
    const std::size_t last = firstMarker.load();
    if (last >= segment.chunks_.size())
        return std::nullopt; // the file ends inside the data
    // libjpeg-turbo's fast path takes FF FF for a marker, backs out of the
    // MCU and reads it again on its slow path, over coefficients the first
    // reading left behind: what such a file decodes to depends on where
    // its reading stood, which a band cannot repeat.
    for (std::size_t i = 0; i <= last; ++i)
        if (counted[i].fill)
            return std::nullopt;
    std::size_t marker = counted[last].end;
    while (marker < size && data[marker] == 0xff)
        ++marker;
    if (marker >= size || data[marker] != 0xd9)
        return std::nullopt;
    segment.chunks_.resize(last + 1);
    segment.chunks_[last].end = counted[last].end;
    std::uint64_t unstuffed = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        segment.chunks_[i].unstuffedBegin = unstuffed;
        segment.chunks_[i].unstuffedSize = counted[i].bytes;
        unstuffed += counted[i].bytes;
    }
    return segment;
}

std::uint64_t EntropySegment::UnstuffedSize() const
{
    return chunks_.back().unstuffedBegin + chunks_.back().unstuffedSize;
}

std::size_t EntropySegment::StuffedOffset(std::uint64_t unstuffed) const
{
    const auto chunk =
        std::upper_bound(chunks_.begin(), chunks_.end(), unstuffed,
                         [](std::uint64_t u, const Chunk &c) { return u < c.unstuffedBegin; }) -
        1;
    const std::size_t skip = std::size_t(unstuffed - chunk->unstuffedBegin);
    return UnstuffRange(data_, size_, chunk->begin, chunk->end, nullptr, skip).end;
}

void EntropySegment::Unstuff(std::uint64_t from, std::size_t count,
                             std::vector<std::uint8_t> &out) const
{
    const std::size_t total = std::size_t(UnstuffedSize());
    if (from >= total)
        return;
    count = std::min<std::size_t>(count, total - std::size_t(from));
    const std::size_t start = out.size();
    out.resize(start + count);
    const Unstuffed read = UnstuffRange(data_, size_, StuffedOffset(from), chunks_.back().end,
                                        out.data() + start, count);
    out.resize(start + read.bytes);
}

EntropySegment::Reader::Reader(const EntropySegment &segment, std::uint64_t from)
    : data_(segment.data_), at_(segment.StuffedOffset(from))
{}

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace framework {

class ThreadPool;

// A scan's entropy-coded data in a JPEG file, split into chunks that can be
// read apart. Its bytes are stuffed: a data byte FF is written FF 00, and
// libjpeg-turbo also takes any run of FF before the 00 as that one byte;
// any other byte after FF is the marker that ends the data.
class EntropySegment
{
public:
    struct Chunk
    {
        std::size_t begin; // in the file, stuffed
        std::size_t end;
        std::uint64_t unstuffedBegin;
        std::uint64_t unstuffedSize;
    };

    // Finds the data from `dataAt` to its marker, in chunks of about
    // `chunkBytes` counted in parallel. Null unless the marker is the end of
    // the picture, or where a data byte FF is written with more than one FF.
    static std::optional<EntropySegment> Find(const std::uint8_t *data, std::size_t size,
                                              std::size_t dataAt, std::size_t chunkBytes,
                                              ThreadPool &pool);

    const std::vector<Chunk> &Chunks() const { return chunks_; }
    std::uint64_t UnstuffedSize() const;

    // Appends up to `count` unstuffed bytes from unstuffed offset `from`.
    void Unstuff(std::uint64_t from, std::size_t count, std::vector<std::uint8_t> &out) const;

    // Reads unstuffed bytes one after the other from an unstuffed offset.
    class Reader
    {
    public:
        Reader(const EntropySegment &segment, std::uint64_t from);
        std::uint8_t Next()
        {
            const std::uint8_t byte = data_[at_++];
            if (byte == 0xff) {
                while (data_[at_] == 0xff)
                    ++at_;
                ++at_; // the stuffed 00
            }
            return byte;
        }

        // The next eight bytes unstuffed, where none of them is an FF (and
        // so none stuffed): false, reading nothing, where one is. Eight
        // bytes must follow in the file.
        bool NextEight(std::uint64_t &word)
        {
            std::uint64_t raw;
            std::memcpy(&raw, data_ + at_, sizeof raw);
            if (HasByteFF(raw))
                return false;
            word = __builtin_bswap64(raw);
            at_ += sizeof raw;
            return true;
        }

        static bool HasByteFF(std::uint64_t bytes)
        {
            const std::uint64_t inverted = ~bytes;
            return ((inverted - 0x0101010101010101) & ~inverted & 0x8080808080808080) != 0;
        }

    private:
        const std::uint8_t *data_;
        std::size_t at_;
    };

private:
    EntropySegment(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::size_t StuffedOffset(std::uint64_t unstuffed) const;

    const std::uint8_t *data_;
    std::size_t size_;
    std::vector<Chunk> chunks_;
};

} // namespace framework

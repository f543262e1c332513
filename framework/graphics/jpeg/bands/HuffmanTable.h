// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace framework {

// A JPEG Huffman table as its DHT segment gives it: how many codes there are
// of each length from 1 to 16, and their symbols in code order.
struct HuffmanCodes
{
    std::array<std::uint8_t, 17> counts{}; // counts[0] unused
    std::array<std::uint8_t, 256> symbols{};
    int Size() const;
};

// Reads symbols exactly as libjpeg-turbo does, bit for bit, including what
// it does with a code no symbol has: it reads 17 bits and takes symbol 0.
class HuffmanTable
{
public:
    // Null where libjpeg-turbo would refuse the table.
    static std::optional<HuffmanTable> Make(const HuffmanCodes &codes, bool dc);

    // The symbol whose code starts at bit `position` of `data`, read
    // most-significant bit first; moves the position past the code. `data`
    // must have 4 readable bytes past the position's byte. Sets `bad` on a
    // code no symbol has.
    int Decode(const std::uint8_t *data, std::uint64_t &position, bool &bad) const
    {
        const std::uint32_t bits = Peek16(data, position);
        const std::uint16_t fast = fast_[bits >> (16 - kFastBits)];
        if (fast != 0) {
            position += fast >> 8;
            return fast & 0xff;
        }
        return DecodeLong(bits, position, bad);
    }

    static std::uint32_t Peek16(const std::uint8_t *data, std::uint64_t position)
    {
        const std::uint8_t *const p = data + (position >> 3);
        const std::uint32_t word = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                   (std::uint32_t(p[2]) << 8) | p[3];
        return (word << (position & 7)) >> 16;
    }

    // For an AC table: what the next kAcBits bits read as when they hold a
    // whole code and its value, or 0 when they do not: the bits taken (low
    // five bits) and, above them, how far the code moves the coefficient
    // index on, as libjpeg-turbo moves it: past the run of zeros and the
    // coefficient, 16 for a run of sixteen zeros, and 64 for the end of
    // the block (any other symbol without value bits).
    static constexpr int kAcBits = 10;
    std::uint16_t FastAc(std::uint32_t bits) const { return fastAc_[bits]; }

    // The canonical code of a symbol, or a length of 0 when it has none.
    struct Code
    {
        std::uint32_t bits;
        int length;
    };
    Code CodeOf(int symbol) const { return code_[std::size_t(symbol)]; }

private:
    static constexpr int kFastBits = 9;
    int DecodeLong(std::uint32_t bits, std::uint64_t &position, bool &bad) const;

    std::array<std::uint16_t, 1 << kFastBits> fast_{}; // length << 8 | symbol
    std::array<std::uint16_t, 1 << kAcBits> fastAc_{};
    std::array<std::int32_t, 18> maxCode_{};
    std::array<std::int32_t, 18> valueOffset_{};
    std::array<std::uint8_t, 256> symbols_{};
    std::array<Code, 256> code_{};
};

} // namespace framework

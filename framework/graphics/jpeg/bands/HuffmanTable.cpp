// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/HuffmanTable.h"

namespace framework {

// Builds the lookup tables that turn JPEG Huffman codes into symbols. Make gives each symbol its
// canonical code, then fills a table for short codes and, for AC, one that covers a code together
// with its value bits. Codes too long for the short table are resolved by DecodeLong, which
// compares prefixes with the largest code of each length.
int HuffmanCodes::Size() const
{
    int size = 0;
    for (int length = 1; length <= 16; ++length)
        size += counts[std::size_t(length)];
    return size;
}

// Follows libjpeg-turbo's jpeg_make_d_derived_tbl: the same checks, and the
// same maximum code and value offset of each length, which decide what any
// run of bits reads as.
std::optional<HuffmanTable> HuffmanTable::Make(const HuffmanCodes &codes, bool dc)
{
    const int size = codes.Size();
    // The counts can add up to far more than the 256 symbols there is room for, so this comes
    // before any indexing by them.
    if (size > 256)
        return std::nullopt;
    HuffmanTable table;
    table.symbols_ = codes.symbols;
    std::array<std::uint32_t, 257> code{};
    std::uint32_t next = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = codes.counts[std::size_t(length)];
        if (count == 0) {
            // No prefix is as low as -1, so an unused length never matches.
            table.maxCode_[std::size_t(length)] = -1;
        } else {
            // Adding the offset to a code gives its symbol's index. With two codes of length 2 and
            // one of length 3, the codes are 00, 01 and 100; the last has offset 2 - 4 = -2, and 4
            // - 2 is index 2.
            table.valueOffset_[std::size_t(length)] = index - std::int32_t(next);
            for (int i = 0; i < count; ++i, ++index) {
                code[std::size_t(index)] = next++;
                const int symbol = codes.symbols[std::size_t(index)];
                // A symbol listed twice keeps its first code, which is the shortest.
                if (table.code_[std::size_t(symbol)].length == 0)
                    table.code_[std::size_t(symbol)] = {code[std::size_t(index)], length};
            }
            table.maxCode_[std::size_t(length)] = std::int32_t(next - 1);
            // A length may be filled exactly but not overrun: three codes of length 1 leave next
            // at 3, above 2, and are refused.
            if (next > (std::uint32_t(1) << length))
                return std::nullopt;
        }
        next <<= 1;
    }
    table.maxCode_[17] = 0xfffff;
    if (dc)
        for (int i = 0; i < size; ++i)
            if (codes.symbols[std::size_t(i)] > 15)
                return std::nullopt;
    for (std::uint32_t bits = 0; bits < (1u << kAcBits) && !dc; ++bits)
        for (int length = 1; length <= kAcBits; ++length) {
            const std::int32_t prefix = std::int32_t(bits >> (kAcBits - length));
            if (prefix <= table.maxCode_[std::size_t(length)]) {
                const int symbol = table.symbols_[std::size_t(
                    (prefix + table.valueOffset_[std::size_t(length)]) & 0xff)];
                const int taken = length + (symbol & 15);
                const int run = symbol >> 4;
                // Symbol 0x12 with a 4-bit code takes 4 + 2 = 6 bits and advances 1 + 1 = 2,
                // stored as 6 | 2 << 5 = 70.
                const int advance = (symbol & 15) != 0 ? run + 1 : run == 15 ? 16 : 64;
                if (taken <= kAcBits)
                    table.fastAc_[bits] = std::uint16_t(taken | advance << 5);
                break;
            }
        }
    for (std::uint32_t bits = 0; bits < (1u << kFastBits); ++bits)
        for (int length = 1; length <= kFastBits; ++length) {
            const std::int32_t prefix = std::int32_t(bits >> (kFastBits - length));
            if (prefix <= table.maxCode_[std::size_t(length)]) {
                const int symbol = table.symbols_[std::size_t(
                    (prefix + table.valueOffset_[std::size_t(length)]) & 0xff)];
                // The length is at least 1, so even symbol 0 gives a non-zero entry, and 0 is left
                // to mean a longer code.
                table.fast_[bits] = std::uint16_t(length << 8 | symbol);
                break;
            }
        }
    return table;
}

int HuffmanTable::DecodeLong(std::uint32_t bits, std::uint64_t &position, bool &bad) const
{
    for (int length = kFastBits + 1; length <= 16; ++length) {
        const std::int32_t prefix = std::int32_t(bits >> (16 - length));
        if (prefix <= maxCode_[std::size_t(length)]) {
            position += std::uint64_t(length);
            return symbols_[std::size_t((prefix + valueOffset_[std::size_t(length)]) & 0xff)];
        }
    }
    position += 17; // no such code: libjpeg-turbo reads on and takes 0
    bad = true;
    return 0;
}

} // namespace framework

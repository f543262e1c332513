// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/McuParser.h"

#include <algorithm>
#include <cstring>

namespace framework {
namespace {

// Walks the Huffman codes of an MCU in unstuffed JPEG data to find where it ends and what its DC
// differences are, stepping over AC values unread. Make turns a scan's tables into a list of
// blocks holding indexes into the built tables, and refuses scans whose block order is ambiguous.
// Skip and ReadFirst both run Parse over that list, moving the caller's bit position on.
std::uint32_t Bits(const std::uint8_t *data, std::uint64_t position, int count)
{
    return HuffmanTable::Peek16(data, position) >> (16 - count);
}

// The 57 or more bits from `position` at the top of a word.
std::uint64_t Window(const std::uint8_t *data, std::uint64_t position)
{
    // The load starts at the byte holding `position`, so up to 7 bits at the top are already used
    // and get shifted out. The swap puts the first byte highest, which takes a little-endian
    // machine.
    std::uint64_t word;
    std::memcpy(&word, data + (position >> 3), sizeof word);
    return __builtin_bswap64(word) << (position & 7);
}

// A value of `size` bits read as JPEG's signed magnitude.
std::int32_t Extend(std::uint32_t bits, int size)
{
    // A leading 0 bit marks a negative value: with size 3, bits 101 stay 5, while 010 gives 2 - 8
    // + 1 = -5. The size must be at least 1.
    return bits < (1u << (size - 1)) ? std::int32_t(bits) - (1 << size) + 1 : std::int32_t(bits);
}

bool operator==(const HuffmanCodes &a, const HuffmanCodes &b)
{
    return a.counts == b.counts &&
           std::equal(a.symbols.begin(), a.symbols.begin() + a.Size(), b.symbols.begin());
}

// Whether the blocks' tables, by what they hold, read the same turned by
// some number of blocks.
bool ReadsTheSameTurned(const JpegScan &scan)
{
    const std::size_t blocks = scan.blockComponents.size();
    const auto same = [&](std::size_t a, std::size_t b) {
        const JpegScan::Component &x = scan.components[std::size_t(scan.blockComponents[a])];
        const JpegScan::Component &y = scan.components[std::size_t(scan.blockComponents[b])];
        return *scan.dcCodes[std::size_t(x.dcTable)] == *scan.dcCodes[std::size_t(y.dcTable)] &&
               *scan.acCodes[std::size_t(x.acTable)] == *scan.acCodes[std::size_t(y.acTable)];
    };
    // With blocks Y Y Y Y Cb Cr and separate chroma tables, a turn of 1 sets the last Y against Cb
    // and fails. A single block has no turn to try.
    for (std::size_t turn = 1; turn < blocks; ++turn) {
        bool all = true;
        for (std::size_t i = 0; i < blocks && all; ++i)
            all = same(i, (i + turn) % blocks);
        if (all)
            return true;
    }
    return false;
}

} // namespace

std::optional<McuParser> McuParser::Make(const JpegScan &scan)
{
    if (ReadsTheSameTurned(scan))
        return std::nullopt;
    McuParser parser;
    parser.components_ = int(scan.components.size());
    parser.tables_.reserve(8);
    for (int slot = 0; slot < 8; ++slot) {
        const bool dc = slot < 4;
        const auto &codes =
            dc ? scan.dcCodes[std::size_t(slot)] : scan.acCodes[std::size_t(slot - 4)];
        // -1 marks a number with no table, which matters only if a block names it below.
        parser.slot_[std::size_t(slot)] = -1;
        if (!codes)
            continue;
        std::optional<HuffmanTable> table = HuffmanTable::Make(*codes, dc);
        if (!table)
            return std::nullopt;
        parser.slot_[std::size_t(slot)] = int(parser.tables_.size());
        parser.tables_.push_back(*table);
    }
    for (const int component : scan.blockComponents) {
        const JpegScan::Component &c = scan.components[std::size_t(component)];
        const int dc = parser.slot_[std::size_t(c.dcTable)];
        const int ac = parser.slot_[std::size_t(4 + c.acTable)];
        if (dc < 0 || ac < 0)
            return std::nullopt;
        parser.blocks_.push_back({dc, ac, component});
    }
    return parser;
}

const HuffmanTable &McuParser::DcTable(int component) const
{
    for (const Block &block : blocks_)
        if (block.component == component)
            return tables_[std::size_t(block.dc)];
    return tables_[std::size_t(blocks_.front().dc)];
}

// The sums in `dc` run on from call to call. On PastLimit `position` and `dc` have already moved,
// so a caller that needs the old values must keep them.
McuParser::Read McuParser::Skip(const std::uint8_t *data, std::uint64_t &position,
                                std::uint64_t limit, std::int64_t *dc) const
{
    return Parse<false>(data, position, limit, dc, nullptr);
}

McuParser::Read McuParser::ReadFirst(const std::uint8_t *data, std::uint64_t &position,
                                     std::uint64_t limit,
                                     std::array<FirstDc, kMaxComponents> &first) const
{
    std::array<std::int64_t, kMaxComponents> dc{};
    return Parse<true>(data, position, limit, dc.data(), first.data());
}

// libjpeg-turbo's decode_mcu, reading the same bits in the same order.
template <bool kFirst>
McuParser::Read McuParser::Parse(const std::uint8_t *data, std::uint64_t &position,
                                 std::uint64_t limit, std::int64_t *dc, FirstDc *first) const
{
    bool bad = false;
    int seen = 0; // components whose first block has been read
    for (const Block &block : blocks_) {
        const HuffmanTable &dcTable = tables_[std::size_t(block.dc)];
        const HuffmanTable &acTable = tables_[std::size_t(block.ac)];
        const std::uint64_t dcBegin = position;
        const int size = dcTable.Decode(data, position, bad);
        std::int32_t difference = 0;
        if (size != 0) {
            difference = Extend(Bits(data, position, size), size);
            position += std::uint64_t(size);
        }
        dc[block.component] += difference;
        if constexpr (kFirst) {
            // Later blocks of a component are coded against the one before them in this MCU, so
            // only the first one's difference depends on the MCU before.
            if ((seen & (1 << block.component)) == 0) {
                seen |= 1 << block.component;
                first[block.component] = {dcBegin, position, difference};
            }
        }
        // Most codes and their values are read from one load of 64 bits.
        int k = 1;
        while (k < 64) {
            const std::uint64_t window = Window(data, position);
            int used = 0;
            // Only 57 bits of a window are sure to be valid, so a lookup needs kAcBits of them
            // left after `used`.
            while (k < 64 && used <= 64 - 7 - HuffmanTable::kAcBits) {
                const std::uint16_t fast =
                    acTable.FastAc(std::uint32_t((window << used) >> (64 - HuffmanTable::kAcBits)));
                if (fast == 0)
                    break;
                used += fast & 31;
                k += fast >> 5;
            }
            position += std::uint64_t(used);
            // Either the block is done or the window is spent and a fresh one is loaded. Otherwise
            // the fast table had no entry, and the full decode reads on from there.
            if (k >= 64 || used > 64 - 7 - HuffmanTable::kAcBits)
                continue;
            const int symbol = acTable.Decode(data, position, bad);
            const int run = symbol >> 4;
            const int bits = symbol & 15;
            // Symbol 0x23 is 2 zeros and a 3-bit value: k rises by 3 and the value is skipped.
            // 0xF0 is 16 zeros; other symbols without value bits end the block.
            if (bits != 0) {
                k += run + 1;
                position += std::uint64_t(bits);
            } else {
                if (run != 15)
                    break;
                k += 16;
            }
        }
        // Checked once a block, not once a code, so reading can overrun `limit` within a block;
        // the slack bytes past the data cover that.
        if (position > limit)
            return Read::PastLimit;
    }
    return bad ? Read::WithBadCode : Read::Whole;
}

} // namespace framework

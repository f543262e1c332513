// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/HuffmanTable.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"

#include <array>
#include <cstdint>
#include <vector>

namespace framework {

// Reads the Huffman codes of whole MCUs from unstuffed entropy-coded bits,
// as libjpeg-turbo reads them, without making coefficients: where each MCU
// ends, and the DC differences of its blocks.
class McuParser
{
public:
    static constexpr int kMaxComponents = 3;
    // The most bits one block can take: a DC code and value, and 63 AC codes
    // of 17 bits with values of 15. Buffers read by the parser have this much
    // room, zero-filled, past their last valid bit.
    static constexpr std::size_t kBlockSlackBytes = (17 + 15 + 63 * (17 + 15)) / 8 + 8;

    // Null where a table the scan uses is one libjpeg-turbo would refuse, or
    // where a reading that starts blocks off the MCU's first would read the
    // same bits all along: where the blocks' tables read the same after a
    // turn of the MCU (RGB with one table for all components, say), a
    // chunk's reading would never tell the MCU's start.
    static std::optional<McuParser> Make(const JpegScan &scan);

    enum class Read
    {
        PastLimit,
        Whole,
        WithBadCode, // a code no symbol has, which libjpeg-turbo reads as 0
    };

    // Reads one MCU starting at `position`, adding each block's DC
    // difference to `dc` (by component); PastLimit when it reads past
    // `limit` bits.
    Read Skip(const std::uint8_t *data, std::uint64_t &position, std::uint64_t limit,
              std::int64_t *dc) const;

    // Reads one MCU as Skip does, telling where the first block of each
    // component has its DC code and value, and that value.
    struct FirstDc
    {
        std::uint64_t begin; // of its code
        std::uint64_t end;   // past its value bits
        std::int32_t difference;
    };
    Read ReadFirst(const std::uint8_t *data, std::uint64_t &position, std::uint64_t limit,
                   std::array<FirstDc, kMaxComponents> &first) const;

    int Components() const { return components_; }
    const HuffmanTable &DcTable(int component) const;

private:
    template <bool kFirst>
    Read Parse(const std::uint8_t *data, std::uint64_t &position, std::uint64_t limit,
               std::int64_t *dc, FirstDc *first) const;

    std::vector<HuffmanTable> tables_; // four DC, then four AC, where defined
    std::array<int, 8> slot_{};        // table number to index in tables_
    struct Block
    {
        int dc; // in tables_
        int ac;
        int component;
    };
    std::vector<Block> blocks_;
    int components_ = 0;
};

} // namespace framework

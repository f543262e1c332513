// SPDX-License-Identifier: MIT

#include "graphics/ProgressiveIndex.h"

#include "graphics/HuffmanTable.h"
#include "graphics/ProgressiveJpeg.h"

#include <bit>
#include <climits>

namespace framework {
namespace {

using Scan = ProgressiveJpeg::Scan;

// Walks the scans of a progressive JPEG without keeping coefficient values, and notes for each MCU
// row the bit position, the end-of-band run still pending and the DC predictors, so that a decode
// can start at that row. Scans are taken in file order, because the length of an AC refinement
// depends on which coefficients earlier scans made nonzero; one 64-bit mask a block carries that
// along. Data the walk does not accept yields null for the whole file.
struct Bits
{
    const std::uint8_t *data;
    std::uint64_t position = 0;

    std::uint32_t Get(int count) // up to 16
    {
        if (count == 0)
            return 0;
        const std::uint32_t value = HuffmanTable::Peek16(data, position) >> (16 - count);
        position += std::uint64_t(count);
        return value;
    }
};

// Coefficients `first` to `last` of a block, in zigzag order, as bits.
std::uint64_t Band(int first, int last)
{
    // For 1 to 5 the masks are bits 0 to 5 and bits 1 up, together 0x3e. Both ends must be within
    // 0 to 63, or a shift is undefined.
    return (~std::uint64_t(0) >> (63 - last)) & (~std::uint64_t(0) << first);
}

// Checked as libjpeg-turbo checks the predictor before it adds a
// difference to it.
bool AddDifference(Bits &bits, const HuffmanTable &table, std::int64_t &dc, bool &bad)
{
    const int size = table.Decode(bits.data, bits.position, bad);
    std::int32_t difference = 0;
    if (size != 0) {
        const std::uint32_t value = bits.Get(size);
        // The lower half of the values stands for negative differences: at size 3, 4 to 7 are
        // themselves and 2 is 2 - 8 + 1 = -5.
        difference = value < (1u << (size - 1)) ? std::int32_t(value) - (1 << size) + 1
                                                : std::int32_t(value);
    }
    // The sum is kept in 64 bits so that it cannot overflow before the range test.
    dc += difference;
    return dc >= INT_MIN && dc <= INT_MAX;
}

// A block of a first AC scan; `nonzero` gains the coefficients it reads
// as other than 0.
bool ReadFirstAc(Bits &bits, const HuffmanTable &table, const Scan &scan, std::uint32_t &eobRun,
                 std::uint64_t &nonzero, bool &bad)
{
    // A run begun in an earlier block covers this one: it has no bits of its own.
    if (eobRun > 0) {
        --eobRun;
        return true;
    }
    for (int k = scan.ss; k <= scan.se; ++k) {
        const int symbol = table.Decode(bits.data, bits.position, bad);
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size != 0) {
            k += run;
            // Past the block, libjpeg-turbo writes the last coefficient;
            // past 16 bits, the value it stores may be 0.
            if (k > scan.se || size + scan.al > 15)
                return false;
            // The value is skipped unread: any value of a nonzero size is itself nonzero, which is
            // all the mask needs.
            bits.position += std::uint64_t(size);
            nonzero |= std::uint64_t(1) << k;
        } else if (run == 15) {
            // Sixteen zeros: 15 here and one by the loop's increment.
            k += 15;
        } else {
            // The run counts this block too, hence the 1 taken off: run 2 with extra bits 3 leaves
            // 4 + 3 - 1 = 6 further blocks.
            eobRun = (1u << run) + bits.Get(run) - 1;
            break;
        }
    }
    return true;
}

// A block of an AC refinement scan: a correction bit for each coefficient
// already nonzero that the reading passes, and new coefficients of 1 placed
// on the zero ones it counts.
bool RefineAc(Bits &bits, const HuffmanTable &table, const Scan &scan, std::uint32_t &eobRun,
              std::uint64_t &nonzero, bool &bad)
{
    const std::uint64_t before = nonzero & Band(scan.ss, scan.se);
    int k = scan.ss;
    if (eobRun == 0) {
        for (; k <= scan.se; ++k) {
            const int symbol = table.Decode(bits.data, bits.position, bad);
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size > 1)
                return false; // libjpeg-turbo warns of it
            if (size == 1) {
                // The new coefficient's sign, which comes before the correction bits; either sign
                // makes it nonzero.
                bits.position += 1;
            } else if (run != 15) {
                // Nothing is taken off here, unlike in a first scan: the rest of this block still
                // has correction bits, and is counted off below.
                eobRun = (1u << run) + bits.Get(run);
                break;
            }
            // Each step of the loop clears the lowest zero coefficient left, so the run + 1st
            // remains: with zeros at 3, 5 and 6, a run of 2 lands on 6.
            std::uint64_t zeros = ~before & Band(k, scan.se);
            for (int i = 0; i < run && zeros != 0; ++i)
                zeros &= zeros - 1;
            if (zeros == 0)
                return false; // the run ends past the block
            const int at = std::countr_zero(zeros);
            bits.position += std::uint64_t(std::popcount(before & Band(k, at)));
            if (size == 1)
                nonzero |= std::uint64_t(1) << at;
            k = at;
        }
    }
    if (eobRun > 0) {
        // Even a block within an end-of-band run holds a bit for each coefficient already nonzero,
        // from `k` on, or from the band's start if the run came from an earlier block.
        bits.position += std::uint64_t(std::popcount(before & Band(k, scan.se)));
        --eobRun;
    }
    return true;
}

// An interleaved scan, DC alone: an MCU holds each component's blocks.
std::optional<std::vector<ScanPoint>> IndexInterleaved(const ProgressiveJpeg &file,
                                                       const Scan &scan)
{
    const std::size_t count = scan.components.size();
    int mcuBlocks = 0;
    std::vector<int> blocks; // each block's scan component
    for (std::size_t i = 0; i < count; ++i) {
        const ProgressiveJpeg::Component &c = file.components[std::size_t(scan.components[i])];
        // With components of 2x2, 1x1 and 1x1 blocks the list is 0, 0, 0, 0, 1, 2, the order in
        // which an MCU is read.
        blocks.insert(blocks.end(), std::size_t(c.horizontal * c.vertical), int(i));
        mcuBlocks += c.horizontal * c.vertical;
    }
    // One point more than there are rows: the last is where the final row ends.
    std::vector<ScanPoint> points(std::size_t(file.mcuRows) + 1);
    if (scan.Refining()) {
        // One bit a block.
        const std::uint64_t rowBits = std::uint64_t(file.mcusAcross) * std::uint64_t(mcuBlocks);
        for (int row = 0; row <= file.mcuRows; ++row)
            points[std::size_t(row)].bit = rowBits * std::uint64_t(row);
        if (points.back().bit > scan.bitCount)
            return std::nullopt;
        return points;
    }
    std::vector<HuffmanTable> tables;
    for (std::size_t i = 0; i < count; ++i)
        tables.push_back(*HuffmanTable::Make(*scan.dcCodes[std::size_t(scan.dcTables[i])], true));
    Bits bits{scan.bits.data()};
    std::array<std::int64_t, 3> dc{};
    bool bad = false;
    for (int row = 0; row < file.mcuRows; ++row) {
        // Noted before the row is read, predictors included, as they run on from row to row. DC
        // scans have no end-of-band runs, hence the 0.
        points[std::size_t(row)] = {bits.position, 0, dc};
        for (int mcu = 0; mcu < file.mcusAcross; ++mcu) {
            for (const int i : blocks)
                if (!AddDifference(bits, tables[std::size_t(i)], dc[std::size_t(i)], bad))
                    return std::nullopt;
            if (bad || bits.position > scan.bitCount)
                return std::nullopt;
        }
    }
    points.back() = {bits.position, 0, dc};
    return points;
}

// A scan of one component, its blocks in rows of their own.
std::optional<std::vector<ScanPoint>> IndexSingle(const ProgressiveJpeg &file, const Scan &scan,
                                                  std::vector<std::uint64_t> &nonzero)
{
    const int component = scan.components.front();
    const ProgressiveJpeg::Component &c = file.components[std::size_t(component)];
    // Counted in the component's own block rows, not MCU rows, with the end as one more.
    std::vector<ScanPoint> rows(std::size_t(c.blocksDown) + 1);
    const auto across = std::uint64_t(c.blocksAcross);
    if (scan.Dc() && scan.Refining()) {
        for (int row = 0; row <= c.blocksDown; ++row)
            rows[std::size_t(row)].bit = across * std::uint64_t(row);
    } else {
        std::optional<HuffmanTable> table =
            scan.Dc() ? HuffmanTable::Make(*scan.dcCodes[std::size_t(scan.dcTables[0])], true)
                      : HuffmanTable::Make(*scan.acCodes[std::size_t(scan.acTables[0])], false);
        // The masks are made, all zero, at the component's first AC scan; later scans find them as
        // the earlier ones left them.
        if (!scan.Dc() && nonzero.empty())
            nonzero.resize(std::size_t(across) * std::size_t(c.blocksDown));
        Bits bits{scan.bits.data()};
        std::uint32_t eobRun = 0;
        std::array<std::int64_t, 3> dc{};
        bool bad = false;
        for (int row = 0; row < c.blocksDown; ++row) {
            // An end-of-band run may cross into the next row, so what is left of it belongs to the
            // row's start.
            rows[std::size_t(row)] = {bits.position, eobRun, dc};
            std::uint64_t *const blocks =
                scan.Dc() ? nullptr : nonzero.data() + std::size_t(row) * std::size_t(across);
            for (std::size_t x = 0; x < across; ++x) {
                const bool read = scan.Dc() ? AddDifference(bits, *table, dc[0], bad)
                                  : scan.Refining()
                                      ? RefineAc(bits, *table, scan, eobRun, blocks[x], bad)
                                      : ReadFirstAc(bits, *table, scan, eobRun, blocks[x], bad);
                if (!read || bad || bits.position > scan.bitCount)
                    return std::nullopt;
            }
        }
        rows.back() = {bits.position, eobRun, dc};
    }
    // The first test of the length for DC refinement, whose positions were computed without
    // reading.
    if (rows.back().bit > scan.bitCount)
        return std::nullopt;
    std::vector<ScanPoint> points(std::size_t(file.mcuRows) + 1);
    // Keeps the block rows at which MCU rows start, so that these points line up with those of
    // interleaved scans.
    for (int row = 0; row <= file.mcuRows; ++row)
        points[std::size_t(row)] = rows[std::size_t(file.BlockRow(component, row))];
    return points;
}

} // namespace

std::optional<ProgressiveIndex> IndexProgressiveScans(const ProgressiveJpeg &file)
{
    // One list of masks a component, shared by all its scans and dropped once the index is built.
    std::vector<std::vector<std::uint64_t>> nonzero(file.components.size());
    ProgressiveIndex index;
    for (const Scan &scan : file.scans) {
        std::optional<std::vector<ScanPoint>> points =
            scan.components.size() > 1
                ? IndexInterleaved(file, scan)
                : IndexSingle(file, scan, nonzero[std::size_t(scan.components.front())]);
        if (!points)
            return std::nullopt;
        index.push_back(std::move(*points));
    }
    return index;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/progressive/ProgressiveIndex.h"

#include "graphics/jpeg/bands/HuffmanTable.h"
#include "graphics/jpeg/bands/progressive/ProgressiveJpeg.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>

namespace framework {
namespace {

using Scan = ProgressiveJpeg::Scan;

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
        difference = value < (1u << (size - 1)) ? std::int32_t(value) - (1 << size) + 1
                                                : std::int32_t(value);
    }
    dc += difference;
    return dc >= INT_MIN && dc <= INT_MAX;
}

// A block of a first AC scan; `nonzero` gains the coefficients it reads
// as other than 0.
bool ReadFirstAc(Bits &bits, const HuffmanTable &table, const Scan &scan, std::uint32_t &eobRun,
                 std::uint64_t &nonzero, bool &bad)
{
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
            bits.position += std::uint64_t(size);
            nonzero |= std::uint64_t(1) << k;
        } else if (run == 15) {
            k += 15;
        } else {
            eobRun = (1u << run) + bits.Get(run) - 1;
            break;
        }
    }
    return true;
}

// A block of an AC refinement scan: a correction bit for each coefficient
// already nonzero that the reading passes, and new coefficients of 1 placed
// on the zero ones it counts.
[[gnu::always_inline]] inline bool RefineAc(Bits &bits, const HuffmanTable &table, const Scan &scan,
                                            std::uint32_t &eobRun, std::uint64_t &nonzero,
                                            bool &bad)
{
    // Kept apart from what the references reach, so that they stay in
    // registers.
    const std::uint64_t before = nonzero & Band(scan.ss, scan.se);
    std::uint64_t added = 0;
    std::uint64_t position = bits.position;
    int k = scan.ss;
    if (eobRun == 0) {
        for (; k <= scan.se; ++k) {
            const int symbol = table.Decode(bits.data, position, bad);
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size > 1)
                return false; // libjpeg-turbo warns of it
            position += std::uint64_t(size);
            if (size == 0 && run != 15) {
                eobRun = (1u << run) +
                         (run == 0 ? 0 : HuffmanTable::Peek16(bits.data, position) >> (16 - run));
                position += std::uint64_t(run);
                break;
            }
            std::uint64_t zeros = ~before & Band(k, scan.se);
            for (int i = 0; i < run && zeros != 0; ++i)
                zeros &= zeros - 1;
            if (zeros == 0)
                return false; // the run ends past the block
            const int at = std::countr_zero(zeros);
            position += std::uint64_t(std::popcount(before & Band(k, at)));
            if (size == 1)
                added |= std::uint64_t(1) << at;
            k = at;
        }
    }
    if (eobRun > 0) {
        position += std::uint64_t(std::popcount(before & Band(k, scan.se)));
        --eobRun;
    }
    bits.position = position;
    nonzero |= added;
    return true;
}

} // namespace

// How far a scan's reading has gone, in its rows: of blocks for a scan of
// one component, of MCUs for an interleaved one.
class ProgressiveIndex::RowsRead
{
public:
    void Read(int rows)
    {
        rows_.store(rows, std::memory_order_release);
        rows_.notify_all();
    }

    void Fail()
    {
        failed_.store(true, std::memory_order_relaxed);
        Read(INT_MAX);
    }

    // Waits until `rows` are read; false where the reading failed.
    bool Wait(int rows) const
    {
        for (int read; (read = rows_.load(std::memory_order_acquire)) < rows;)
            rows_.wait(read, std::memory_order_acquire);
        return !failed_.load(std::memory_order_relaxed);
    }

private:
    std::atomic<int> rows_{0};
    std::atomic<bool> failed_{false};
};

struct ProgressiveIndex::Reading
{
    std::vector<ScanPoint> starts; // of each of the scan's rows, and its end
    RowsRead read;
    Reading *before = nullptr; // the AC scan before it of its component
    std::vector<std::uint64_t> *nonzero = nullptr;
};

namespace {

using Starts = std::vector<ScanPoint>;

// A row of a refinement scan's blocks, most of its reading.
[[gnu::always_inline]] inline bool RefineBlocks(Bits &bits, const HuffmanTable &table,
                                                const Scan &scan, std::uint32_t &eobRun,
                                                std::uint64_t *blocks, std::size_t count, bool &bad)
{
    for (std::size_t x = 0; x < count; ++x)
        if (!RefineAc(bits, table, scan, eobRun, blocks[x], bad) || bad ||
            bits.position > scan.bitCount)
            return false;
    return true;
}

// The correction bits of each code are counted with POPCNT where the
// processor has it, which x86-64's baseline leaves out: std::popcount is
// then a call, a fifth of the reading. Chosen at run time rather than by
// an ifunc, which runs before a sanitizer's runtime is ready.
__attribute__((target("popcnt"))) bool RefineRowCounting(Bits &bits, const HuffmanTable &table,
                                                         const Scan &scan, std::uint32_t &eobRun,
                                                         std::uint64_t *blocks, std::size_t count,
                                                         bool &bad)
{
    return RefineBlocks(bits, table, scan, eobRun, blocks, count, bad);
}

bool RefineRow(Bits &bits, const HuffmanTable &table, const Scan &scan, std::uint32_t &eobRun,
               std::uint64_t *blocks, std::size_t count, bool &bad)
{
    static const bool counting = __builtin_cpu_supports("popcnt");
    return counting ? RefineRowCounting(bits, table, scan, eobRun, blocks, count, bad)
                    : RefineBlocks(bits, table, scan, eobRun, blocks, count, bad);
}

// An interleaved scan, DC alone: an MCU holds each component's blocks.
template <typename RowDone>
bool ReadInterleaved(const ProgressiveJpeg &file, const Scan &scan, Starts &starts, RowDone rowDone)
{
    const std::size_t count = scan.components.size();
    int mcuBlocks = 0;
    std::vector<int> blocks; // each block's scan component
    for (std::size_t i = 0; i < count; ++i) {
        const ProgressiveJpeg::Component &c = file.components[std::size_t(scan.components[i])];
        blocks.insert(blocks.end(), std::size_t(c.horizontal * c.vertical), int(i));
        mcuBlocks += c.horizontal * c.vertical;
    }
    if (scan.Refining()) {
        // One bit a block.
        const std::uint64_t rowBits = std::uint64_t(file.mcusAcross) * std::uint64_t(mcuBlocks);
        for (int row = 0; row <= file.mcuRows; ++row)
            starts[std::size_t(row)].bit = rowBits * std::uint64_t(row);
        return starts.back().bit <= scan.bitCount;
    }
    std::vector<HuffmanTable> tables;
    for (std::size_t i = 0; i < count; ++i)
        tables.push_back(*HuffmanTable::Make(*scan.dcCodes[std::size_t(scan.dcTables[i])], true));
    Bits bits{scan.bits.data()};
    std::array<std::int64_t, 3> dc{};
    bool bad = false;
    for (int row = 0; row < file.mcuRows; ++row) {
        starts[std::size_t(row)] = {bits.position, 0, dc};
        if (row > 0)
            rowDone(row);
        for (int mcu = 0; mcu < file.mcusAcross; ++mcu) {
            for (const int i : blocks)
                if (!AddDifference(bits, tables[std::size_t(i)], dc[std::size_t(i)], bad))
                    return false;
            if (bad || bits.position > scan.bitCount)
                return false;
        }
    }
    starts.back() = {bits.position, 0, dc};
    return true;
}

// A scan of one component, its blocks in rows of their own, each row read
// once `ready` says the scan before it has read it. A row's start is
// known, and told, once the row before it is read.
template <typename Ready, typename RowDone>
bool ReadSingle(const ProgressiveJpeg &file, const Scan &scan, Starts &starts,
                std::vector<std::uint64_t> *nonzero, Ready ready, RowDone rowDone)
{
    const ProgressiveJpeg::Component &c = file.components[std::size_t(scan.components.front())];
    const auto across = std::uint64_t(c.blocksAcross);
    if (scan.Dc() && scan.Refining()) {
        for (int row = 0; row <= c.blocksDown; ++row)
            starts[std::size_t(row)].bit = across * std::uint64_t(row);
        return starts.back().bit <= scan.bitCount;
    }
    const std::optional<HuffmanTable> table =
        scan.Dc() ? HuffmanTable::Make(*scan.dcCodes[std::size_t(scan.dcTables[0])], true)
                  : HuffmanTable::Make(*scan.acCodes[std::size_t(scan.acTables[0])], false);
    Bits bits{scan.bits.data()};
    std::uint32_t eobRun = 0;
    std::array<std::int64_t, 3> dc{};
    bool bad = false;
    for (int row = 0; row < c.blocksDown; ++row) {
        starts[std::size_t(row)] = {bits.position, eobRun, dc};
        if (row > 0)
            rowDone(row);
        if (!ready(row + 1))
            return false;
        std::uint64_t *const blocks =
            scan.Dc() ? nullptr : nonzero->data() + std::size_t(row) * std::size_t(across);
        if (scan.Refining()) {
            if (!RefineRow(bits, *table, scan, eobRun, blocks, across, bad))
                return false;
            continue;
        }
        for (std::size_t x = 0; x < across; ++x) {
            const bool done = scan.Dc() ? AddDifference(bits, *table, dc[0], bad)
                                        : ReadFirstAc(bits, *table, scan, eobRun, blocks[x], bad);
            if (!done || bad || bits.position > scan.bitCount)
                return false;
        }
    }
    starts.back() = {bits.position, eobRun, dc};
    return true;
}

// The rows a scan has of its own.
int ScanRows(const ProgressiveJpeg &file, const Scan &scan)
{
    return scan.components.size() > 1
               ? file.mcuRows
               : file.components[std::size_t(scan.components.front())].blocksDown;
}

} // namespace

ProgressiveIndex::ProgressiveIndex(const ProgressiveJpeg &file)
    : file_(file), nonzero_(file.components.size())
{
    std::vector<Reading *> last(file.components.size(), nullptr);
    for (const Scan &scan : file.scans) {
        auto reading = std::make_unique<Reading>();
        reading->starts.resize(std::size_t(ScanRows(file, scan)) + 1);
        if (!scan.Dc()) {
            const auto c = std::size_t(scan.components.front());
            const ProgressiveJpeg::Component &component = file.components[c];
            nonzero_[c].resize(std::size_t(component.blocksAcross) *
                               std::size_t(component.blocksDown));
            reading->nonzero = &nonzero_[c];
            reading->before = last[c];
            last[c] = reading.get();
        }
        scans_.push_back(std::move(reading));
    }
}

ProgressiveIndex::~ProgressiveIndex() = default;

bool ProgressiveIndex::Read(int scan)
{
    Reading &reading = *scans_[std::size_t(scan)];
    const Scan &header = file_.scans[std::size_t(scan)];
    const auto rowDone = [&](int rows) { reading.read.Read(rows); };
    bool read = false;
    try {
        read =
            header.components.size() > 1
                ? ReadInterleaved(file_, header, reading.starts, rowDone)
                : ReadSingle(
                      file_, header, reading.starts, reading.nonzero,
                      [&](int rows) { return !reading.before || reading.before->read.Wait(rows); },
                      rowDone);
    } catch (...) {
        reading.read.Fail();
        throw;
    }
    if (!read)
        reading.read.Fail();
    else
        reading.read.Read(ScanRows(file_, header) + 1);
    return read;
}

void ProgressiveIndex::Fail(int scan)
{
    scans_[std::size_t(scan)]->read.Fail();
}

bool ProgressiveIndex::WaitFor(int row) const
{
    for (std::size_t s = 0; s < scans_.size(); ++s) {
        const Scan &scan = file_.scans[s];
        // A row's start is told once the row before it is read; the end
        // once the whole scan is.
        const int rows =
            scan.components.size() > 1 ? row : file_.BlockRow(scan.components.front(), row);
        const int last = ScanRows(file_, scan);
        if (!scans_[s]->read.Wait(rows >= last ? last + 1 : std::max(rows, 1)))
            return false;
    }
    return true;
}

const ScanPoint &ProgressiveIndex::At(int scan, int row) const
{
    const Scan &header = file_.scans[std::size_t(scan)];
    const int own =
        header.components.size() > 1 ? row : file_.BlockRow(header.components.front(), row);
    return scans_[std::size_t(scan)]->starts[std::size_t(own)];
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/progressive/ProgressiveBandFile.h"

#include "graphics/jpeg/bands/DecodeBandFile.h"
#include "graphics/jpeg/bands/HuffmanTable.h"
#include "graphics/jpeg/bands/progressive/ProgressiveJpeg.h"

#include <algorithm>
#include <bit>

namespace framework {
namespace {

using Scan = ProgressiveJpeg::Scan;

// Bits appended most-significant first, stuffed as they are written.
class StuffedBits
{
public:
    explicit StuffedBits(std::vector<std::uint8_t> &out) : out_(out) {}

    void Put(std::uint64_t value, int count) // up to 56
    {
        // Fewer than 8 bits are left over from the call before, so with 56 more at most 63 of the
        // 64 are in use. Bits already written stay above them and are shifted out or cut off by
        // the cast to a byte.
        pending_ = pending_ << count | (value & ((std::uint64_t(1) << count) - 1));
        pendingBits_ += count;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            const auto byte = std::uint8_t(pending_ >> pendingBits_);
            out_.push_back(byte);
            // In entropy-coded data an FF followed by anything but 0 would be read as a marker.
            if (byte == 0xff)
                out_.push_back(0);
        }
    }

    // Bits [from, to) of `data`, which has 8 readable bytes past them.
    void Copy(const std::uint8_t *data, std::uint64_t from, std::uint64_t to)
    {
        while (from < to) {
            // Eight bytes are loaded from the byte holding `from`, and shifting out up to 7 bits
            // before it leaves at least 57, enough for a step of 56. From bit 13, the load starts
            // at byte 1 and drops 5 bits.
            const std::uint8_t *const p = data + from / 8;
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i)
                word = word << 8 | p[i];
            const int count = int(std::min<std::uint64_t>(56, to - from));
            Put((word << (from % 8)) >> (64 - count), count);
            from += std::uint64_t(count);
        }
    }

    // Pads the last byte with 1 bits.
    void Finish()
    {
        // With 3 bits pending, five 1s are put. The marker that follows must start on a byte, and
        // a last byte that becomes FF is stuffed too.
        if (pendingBits_ > 0)
            Put(0xff, 8 - pendingBits_);
    }

private:
    std::vector<std::uint8_t> &out_;
    // Only the low `pendingBits_` bits count; those above were written before.
    std::uint64_t pending_ = 0;
    int pendingBits_ = 0;
};

// Whether libjpeg-turbo takes the codes: none of a length all 1 bits.
bool Takes(const HuffmanCodes &codes)
{
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        // Canonical codes are handed out in order, so `code` is now the one after the last of this
        // length. If it reaches 2^length, the last was all 1s: two codes of length 1 are 0 and 1,
        // and are refused.
        code += codes.counts[std::size_t(length)];
        if (code >= (std::uint32_t(1) << length))
            return false;
        code <<= 1;
    }
    return true;
}

// The codes with `symbol` added after the longest, where a code is free
// there; every code they had stays as it was.
std::optional<HuffmanCodes> WithSymbol(HuffmanCodes codes, int symbol, bool dc)
{
    const int size = codes.Size();
    if (size >= 256)
        return std::nullopt;
    int longest = 16;
    while (longest > 1 && codes.counts[std::size_t(longest)] == 0)
        --longest;
    // Symbols are listed by code length, so one put at the end must get a code no shorter than the
    // longest, or it would shift the others' codes.
    codes.symbols[std::size_t(size)] = std::uint8_t(symbol);
    // For the codes 0 and 10, a new one of length 2 would be 11, all 1s, so length 3 is tried and
    // gives 110.
    for (int length = longest; length <= 16; ++length) {
        HuffmanCodes tried = codes;
        ++tried.counts[std::size_t(length)];
        if (Takes(tried) && HuffmanTable::Make(tried, dc))
            return tried;
    }
    return std::nullopt;
}

void PutTables(std::vector<std::uint8_t> &out, const HuffmanCodes &codes, int index)
{
    const int size = codes.Size();
    // The segment's length counts its own two bytes, the index byte and the 16 counts, but not the
    // marker: 31 for 12 symbols.
    const std::size_t length = std::size_t(2 + 1 + 16 + size);
    out.insert(out.end(),
               {0xff, 0xc4, std::uint8_t(length >> 8), std::uint8_t(length), std::uint8_t(index)});
    out.insert(out.end(), codes.counts.begin() + 1, codes.counts.end());
    out.insert(out.end(), codes.symbols.begin(), codes.symbols.begin() + size);
}

int Category(std::int64_t value)
{
    // The number of bits in the magnitude: 0 for 0, 3 for -5.
    return int(std::bit_width(std::uint64_t(value < 0 ? -value : value)));
}

// A Huffman-coded symbol and the bits that follow it.
struct Coded
{
    int table; // DHT index: class << 4 | number
    int symbol;
    std::uint32_t bits;
    int count;
};

// The codes a scan's band begins with, in place of the bits before
// `resumeAt`: the first MCU's DC values against 0, or the run of empty
// blocks the band begins in. False where the band cannot begin so.
bool BandStart(const ProgressiveJpeg &file, const Scan &scan, const ScanPoint &start,
               std::vector<Coded> &codes, std::uint64_t &resumeAt)
{
    resumeAt = start.bit;
    if (!scan.Dc()) {
        if (start.eobRun > 0) {
            // A run symbol stands for 2^run blocks plus the value of `run` further bits: 37 blocks
            // left become symbol 0x50 with 5 in five bits. In a refinement scan the correction
            // bits of those blocks come next, from `resumeAt` on, just as after the original code.
            const int run = int(std::bit_width(start.eobRun)) - 1;
            codes.push_back(
                {0x10 | scan.acTables[0], run << 4, start.eobRun - (std::uint32_t(1) << run), run});
        }
        return true;
    }
    // A DC refinement scan is one plain bit a block, with no state to carry in.
    if (scan.Refining())
        return true;
    std::vector<HuffmanTable> tables;
    for (const int table : scan.dcTables)
        tables.push_back(*HuffmanTable::Make(*scan.dcCodes[std::size_t(table)], true));
    std::uint64_t position = start.bit;
    bool bad = false;
    // The whole MCU is written again, not just the blocks whose value changes, since a later
    // component's first block lies behind all the blocks of those before it.
    for (std::size_t i = 0; i < scan.components.size(); ++i) {
        const ProgressiveJpeg::Component &c = file.components[std::size_t(scan.components[i])];
        // In a scan of one component an MCU is a single block, whatever its sampling factors.
        const int blocks = scan.components.size() == 1 ? 1 : c.horizontal * c.vertical;
        for (int block = 0; block < blocks; ++block) {
            const int size = tables[i].Decode(scan.bits.data(), position, bad);
            std::int64_t value = 0;
            if (size != 0) {
                const std::uint32_t raw =
                    HuffmanTable::Peek16(scan.bits.data(), position) >> (16 - size);
                position += std::uint64_t(size);
                // A leading 0 bit marks a negative value: size 3 with bits 010 gives 2 - 8 + 1 =
                // -5. The code pushed below turns it back the same way, -5 + 8 - 1 = 2.
                value = raw < (1u << (size - 1)) ? std::int64_t(raw) - (1 << size) + 1 : raw;
            }
            // The band's decoder starts its predictor at 0, so the first difference must hold the
            // full value: a predictor of 100 and a difference of -5 are written as 95. Later
            // blocks keep their differences.
            if (block == 0)
                value += start.dc[i];
            // Keeps the category to 15 bits at most.
            if (value > 32767 || value < -32767)
                return false;
            const int category = Category(value);
            codes.push_back({scan.dcTables[i], category,
                             std::uint32_t(value < 0 ? value + (1 << category) - 1 : value),
                             category});
        }
    }
    resumeAt = position;
    return !bad && position <= scan.bitCount;
}

// The scan's tables in the band: its own, with what the band's start
// needs added.
struct BandTables
{
    std::array<std::optional<HuffmanCodes>, 8> widened; // by class << 2 | number
    std::array<std::optional<HuffmanTable>, 8> tables;

    bool Make(const Scan &scan, const std::vector<Coded> &codes)
    {
        for (const Coded &coded : codes) {
            const bool dc = coded.table < 0x10;
            const std::size_t slot = std::size_t((dc ? 0 : 4) + (coded.table & 3));
            // Starts from the codes already widened, so a second missing symbol doesn't drop the
            // first.
            const HuffmanCodes &own =
                widened[slot] ? *widened[slot]
                              : *(dc ? scan.dcCodes : scan.acCodes)[std::size_t(coded.table & 3)];
            if (!tables[slot])
                tables[slot] = HuffmanTable::Make(own, dc);
            if (tables[slot]->CodeOf(coded.symbol).length > 0)
                continue;
            widened[slot] = WithSymbol(own, coded.symbol, dc);
            if (!widened[slot])
                return false;
            tables[slot] = HuffmanTable::Make(*widened[slot], dc);
        }
        return true;
    }
};

void AttachBand(j_decompress_ptr info, void *band)
{
    const auto &bytes = *static_cast<const std::vector<std::uint8_t> *>(band);
    // libjpeg-turbo reads from the vector's own memory, so the vector must stay alive and
    // unchanged until the decode ends.
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

} // namespace

int ProgressiveBandFile::EndOfRead() const
{
    return std::min(file_.mcuRows, endRow_ + (file_.verticallySubsampled ? 1 : 0));
}

bool ProgressiveBandFile::Decode(std::uint8_t *pixels, std::size_t stride) const
{
    const ProgressiveJpeg &file = file_;
    // With MCUs 16 lines high and subsampling, a band of rows 10 to 20 reads rows 9 to 21: `top`
    // is 144 and `height` 192. The picture's last band is cut to the lines it really has.
    const int from = std::max(0, firstRow_ - (file.verticallySubsampled ? 1 : 0));
    const int to = EndOfRead();
    const int top = from * file.mcuHeight;
    const int height = std::min(file.height, to * file.mcuHeight) - top;

    std::vector<std::uint8_t> band(data_, data_ + file.firstScanAt);
    band[file.heightAt] = std::uint8_t(height >> 8);
    band[file.heightAt + 1] = std::uint8_t(height);
    for (std::size_t s = 0; s < file.scans.size(); ++s) {
        const Scan &scan = file.scans[s];
        const ScanPoint &start = index_.At(int(s), from);
        const ScanPoint &end = index_.At(int(s), to);
        std::vector<Coded> codes;
        std::uint64_t resumeAt = 0;
        BandTables tables;
        // The rewritten codes must not reach past the band's own bits, or the copy below would
        // begin after its end.
        if (!BandStart(file, scan, start, codes, resumeAt) || resumeAt > end.bit ||
            !tables.Make(scan, codes))
            return false;
        band.insert(band.end(), data_ + scan.tablesAt, data_ + scan.scanAt);
        // The widened tables go after the scan's own definitions, which would otherwise replace
        // them, and before its header. Slot 5 is written as index 0x11.
        for (std::size_t slot = 0; slot < 8; ++slot)
            if (tables.widened[slot])
                PutTables(band, *tables.widened[slot], int((slot & 4) << 2 | (slot & 3)));
        band.insert(band.end(), data_ + scan.scanAt, data_ + scan.dataAt);
        StuffedBits bits(band);
        for (const Coded &coded : codes) {
            const std::size_t slot = std::size_t((coded.table < 0x10 ? 0 : 4) + (coded.table & 3));
            const HuffmanTable::Code code = tables.tables[slot]->CodeOf(coded.symbol);
            bits.Put(code.bits, code.length);
            bits.Put(coded.bits, coded.count);
        }
        // The bits seldom keep their place within a byte, so they are stuffed anew rather than
        // copied as bytes.
        bits.Copy(scan.bits.data(), resumeAt, end.bit);
        bits.Finish();
        // The scans after it read the tables as they were.
        for (std::size_t slot = 0; slot < 8; ++slot)
            if (tables.widened[slot])
                PutTables(band, *((slot & 4) ? scan.acCodes : scan.dcCodes)[slot & 3],
                          int((slot & 4) << 2 | (slot & 3)));
    }
    band.insert(band.end(), {0xff, 0xd9});

    // In the example above, `firstKept` is 160, so 16 decoded lines of overlap come before the 160
    // that are kept.
    const int firstKept = firstRow_ * file.mcuHeight;
    const int kept = std::min(file.height, endRow_ * file.mcuHeight) - firstKept;
    return DecodeBandFile(AttachBand, &band,
                          {file.width, height, firstKept - top, kept, file.mcuHeight, firstRow_,
                           &claims_, pixels + std::size_t(firstKept) * stride, stride});
}

} // namespace framework

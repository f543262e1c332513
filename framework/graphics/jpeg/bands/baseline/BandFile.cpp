// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/BandFile.h"

#include "graphics/jpeg/bands/DecodeBandFile.h"
#include "graphics/jpeg/bands/baseline/EntropySegment.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"
#include "graphics/jpeg/bands/baseline/McuParser.h"

#include <algorithm>
#include <cstring>

namespace framework {
namespace {

// Bits appended most-significant first, unstuffed.
struct BitString
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0;

    void Put(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= std::uint8_t(0x80 >> (bits % 8));
        }
    }

    // Bits [from, to) of `data`.
    void Copy(const std::uint8_t *data, std::uint64_t from, std::uint64_t to)
    {
        for (; from < to; ++from)
            Put((data[from / 8] >> (7 - from % 8)) & 1, 1);
    }
};

// The entropy-coded data of a band, made as libjpeg-turbo asks for it: the
// header, the band's first MCU written afresh, the rest of the band's bits
// copied from the picture's, stuffed again, then the end of the picture.
// Plain C state: libjpeg may leave it by longjmp.
struct BandSource
{
    jpeg_source_mgr manager; // first, so that libjpeg's pointer to it is ours
    const std::uint8_t *header;
    std::size_t headerSize;
    const BitString *firstMcu;
    EntropySegment::Reader *reader;
    std::uint64_t copyFrom; // bit of the picture's data
    std::uint64_t copyLeft;
    int stage;
    std::size_t firstByte;
    std::uint8_t current; // of the reader's bytes, and its bits not yet copied
    int currentBits;
    std::uint64_t pending; // bits not yet written out
    int pendingBits;
    std::uint8_t buffer[16384];
};

BandSource &SourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<BandSource *>(info->src);
}

struct Output
{
    BandSource &source;
    std::size_t size = 0;

    bool Room() const { return size + 16 < sizeof source.buffer; }

    void Put(std::uint32_t value, int count)
    {
        source.pending = source.pending << count | (value & ((1u << count) - 1));
        source.pendingBits += count;
        while (source.pendingBits >= 8) {
            source.pendingBits -= 8;
            const auto byte = std::uint8_t(source.pending >> source.pendingBits);
            source.buffer[size++] = byte;
            if (byte == 0xff)
                source.buffer[size++] = 0;
        }
    }

    // Copies the band's bits a word at a time where the word holds no FF,
    // read or written, which is nearly everywhere: the bytes the reader
    // gives, behind the bits pending.
    void PutWords(EntropySegment::Reader &reader, std::uint64_t &left)
    {
        const int behind = source.pendingBits;
        const std::uint64_t below = (std::uint64_t(1) << behind) - 1;
        std::uint64_t carried = source.pending & below;
        while (left >= 64 && size + 8 + 16 < sizeof source.buffer) {
            std::uint64_t word;
            if (!reader.NextEight(word)) {
                // An FF among them, stuffed: a byte at a time past it.
                source.pending = carried;
                Put(reader.Next(), 8);
                carried = source.pending & below;
                left -= 8;
                continue;
            }
            const std::uint64_t written =
                behind == 0 ? word : carried << (64 - behind) | word >> behind;
            if (EntropySegment::Reader::HasByteFF(written)) {
                // Put back as single bytes, stuffed.
                source.pending = carried;
                for (int shift = 56; shift >= 0; shift -= 8)
                    Put(std::uint32_t(word >> shift) & 0xff, 8);
                carried = source.pending & below;
            } else {
                const std::uint64_t bytes = __builtin_bswap64(written);
                std::memcpy(source.buffer + size, &bytes, sizeof bytes);
                size += sizeof bytes;
                carried = word & below;
            }
            left -= 64;
        }
        source.pending = carried;
    }
};

boolean Fill(j_decompress_ptr info)
{
    BandSource &source = SourceOf(info);
    Output out{source};
    if (source.stage == 0) {
        source.stage = 1;
        source.manager.next_input_byte = source.header;
        source.manager.bytes_in_buffer = source.headerSize;
        return TRUE;
    }
    if (source.stage == 1) {
        const BitString &first = *source.firstMcu;
        while (out.Room() && source.firstByte < first.bytes.size()) {
            const std::uint64_t bit = source.firstByte * 8;
            const int count = int(std::min<std::uint64_t>(8, first.bits - bit));
            out.Put(first.bytes[source.firstByte++] >> (8 - count), count);
        }
        if (source.firstByte == first.bytes.size())
            source.stage = 2;
    }
    if (source.stage == 2) {
        while (out.Room() && source.copyLeft > 0) {
            if (source.currentBits == 0) {
                // On a byte of the reader's again: words from here.
                out.PutWords(*source.reader, source.copyLeft);
                if (!out.Room() || source.copyLeft == 0)
                    break;
                source.current = source.reader->Next();
                source.currentBits = 8;
            }
            const int count =
                int(std::min<std::uint64_t>(std::uint64_t(source.currentBits), source.copyLeft));
            out.Put(source.current >> (source.currentBits - count), count);
            source.currentBits -= count;
            source.copyLeft -= std::uint64_t(count);
        }
        if (source.copyLeft == 0)
            source.stage = 3;
    }
    if (source.stage == 3 && out.Room()) {
        if (source.pendingBits > 0)
            out.Put(0xff, 8 - source.pendingBits); // padding of 1 bits
        source.buffer[out.size++] = 0xff;
        source.buffer[out.size++] = 0xd9;
        source.stage = 4;
    } else if (source.stage == 4) {
        // Asked past the end: as libjpeg's own sources do, a warning and
        // the end of the picture.
        ++info->err->num_warnings;
        source.buffer[out.size++] = 0xff;
        source.buffer[out.size++] = 0xd9;
    }
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = out.size;
    return TRUE;
}

// Makes the band's data the decompressor's source.
void Attach(j_decompress_ptr info, void *band)
{
    AttachBandFileSource(info, static_cast<BandSource *>(band)->manager, Fill,
                         jpeg_resync_to_restart);
}

int Category(std::int32_t value)
{
    int bits = 0;
    for (std::uint32_t magnitude = std::uint32_t(value < 0 ? -value : value); magnitude != 0;
         magnitude >>= 1)
        ++bits;
    return bits;
}

// A DC table with the categories it lacks added after its longest codes,
// which leaves every code it had as it was. Null where there is no room.
std::optional<HuffmanCodes> Widened(HuffmanCodes codes, const std::vector<int> &missing)
{
    int longest = 16;
    while (longest > 0 && codes.counts[std::size_t(longest)] == 0)
        --longest;
    const int length = std::min(16, std::max(1, longest + 1));
    int size = codes.Size();
    for (const int category : missing)
        codes.symbols[std::size_t(size++)] = std::uint8_t(category);
    codes.counts[std::size_t(length)] =
        std::uint8_t(codes.counts[std::size_t(length)] + missing.size());
    if (!HuffmanTable::Make(codes, true))
        return std::nullopt;
    return codes;
}

void PutBigEndian16(std::vector<std::uint8_t> &out, std::size_t value)
{
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

} // namespace

bool BandFile::Decode(std::uint8_t *pixels, std::size_t stride) const
{
    const JpegScan &scan = picture_.scan;
    const int overlap = scan.verticallySubsampled ? 1 : 0;
    const int from = std::max(0, firstRow_ - overlap);
    const int to = std::min(scan.mcuRows, endRow_ + overlap);
    const McuRowStart &start = picture_.rows[std::size_t(from)];
    const std::uint64_t end = picture_.rows[std::size_t(to)].bit;

    // The band's first MCU, read from its own unstuffed bytes.
    std::vector<std::uint8_t> window;
    const std::uint64_t windowByte = start.bit / 8;
    picture_.segment.Unstuff(windowByte, 2 * McuParser::kBlockSlackBytes * 10, window);
    const std::uint64_t limit = std::uint64_t(window.size()) * 8;
    window.resize(window.size() + McuParser::kBlockSlackBytes, 0);
    std::array<McuParser::FirstDc, McuParser::kMaxComponents> first{};
    const std::uint64_t local = start.bit % 8;
    std::uint64_t mcuEnd = local;
    if (picture_.parser.ReadFirst(window.data(), mcuEnd, limit, first) != McuParser::Read::Whole)
        return false;
    if (windowByte * 8 + mcuEnd > end)
        return false;

    // Each component's first DC as a difference from 0, in its table,
    // widened where the table lacks its category.
    const int components = int(scan.components.size());
    std::array<std::int32_t, McuParser::kMaxComponents> value{};
    std::array<std::vector<int>, 4> missing;
    for (int c = 0; c < components; ++c) {
        const std::int64_t dc = start.dc[std::size_t(c)] + first[std::size_t(c)].difference;
        if (dc > 32767 || dc < -32767)
            return false;
        value[std::size_t(c)] = std::int32_t(dc);
        const int table = scan.components[std::size_t(c)].dcTable;
        const int category = Category(value[std::size_t(c)]);
        const HuffmanTable &dcTable = picture_.parser.DcTable(c);
        std::vector<int> &lacking = missing[std::size_t(table)];
        if (dcTable.CodeOf(category).length == 0 &&
            std::find(lacking.begin(), lacking.end(), category) == lacking.end())
            lacking.push_back(category);
    }

    // The header: the picture's, of the band's height, with widened tables
    // defined again just before the scan.
    const int top = from * scan.mcuHeight;
    const int height = std::min(scan.height, to * scan.mcuHeight) - top;
    std::vector<std::uint8_t> header(picture_.file, picture_.file + scan.scanAt);
    header[scan.heightAt] = std::uint8_t(height >> 8);
    header[scan.heightAt + 1] = std::uint8_t(height);
    std::array<std::optional<HuffmanTable>, 4> widened;
    for (int table = 0; table < 4; ++table) {
        if (missing[std::size_t(table)].empty())
            continue;
        const std::optional<HuffmanCodes> codes =
            Widened(*scan.dcCodes[std::size_t(table)], missing[std::size_t(table)]);
        if (!codes)
            return false;
        widened[std::size_t(table)] = HuffmanTable::Make(*codes, true);
        const int size = codes->Size();
        header.insert(header.end(), {0xff, 0xc4});
        PutBigEndian16(header, std::size_t(2 + 1 + 16 + size));
        header.push_back(std::uint8_t(table));
        header.insert(header.end(), codes->counts.begin() + 1, codes->counts.end());
        header.insert(header.end(), codes->symbols.begin(), codes->symbols.begin() + size);
    }
    header.insert(header.end(), picture_.file + scan.scanAt, picture_.file + scan.dataAt);

    BitString firstMcu;
    std::uint64_t copied = local;
    for (int c = 0; c < components; ++c) {
        const McuParser::FirstDc &dc = first[std::size_t(c)];
        firstMcu.Copy(window.data(), copied, dc.begin);
        const int table = scan.components[std::size_t(c)].dcTable;
        const HuffmanTable &codes =
            widened[std::size_t(table)] ? *widened[std::size_t(table)] : picture_.parser.DcTable(c);
        const std::int32_t v = value[std::size_t(c)];
        const int category = Category(v);
        const HuffmanTable::Code code = codes.CodeOf(category);
        firstMcu.Put(code.bits, code.length);
        if (category > 0)
            firstMcu.Put(std::uint32_t(v < 0 ? v + (1 << category) - 1 : v), category);
        copied = dc.end;
    }
    firstMcu.Copy(window.data(), copied, mcuEnd);

    const std::uint64_t copyFrom = windowByte * 8 + mcuEnd;
    EntropySegment::Reader reader(picture_.segment, copyFrom / 8);
    BandSource source{};
    source.header = header.data();
    source.headerSize = header.size();
    source.firstMcu = &firstMcu;
    source.reader = &reader;
    source.copyFrom = copyFrom;
    source.copyLeft = end - copyFrom;
    if (source.copyLeft > 0) {
        source.current = reader.Next();
        source.currentBits = 8 - int(copyFrom % 8);
    }

    const int firstKept = firstRow_ * scan.mcuHeight;
    const int kept = std::min(scan.height, endRow_ * scan.mcuHeight) - firstKept;
    return DecodeBandFile(Attach, &source,
                          {scan.width, height, firstKept - top, kept, scan.mcuHeight, firstRow_,
                           &claims_, pixels + std::size_t(firstKept) * stride, stride});
}

} // namespace framework

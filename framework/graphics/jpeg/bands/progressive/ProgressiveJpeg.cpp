// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/progressive/ProgressiveJpeg.h"

#include "graphics/PictureLimits.h"
#include "graphics/jpeg/libjpeg/JpegBounds.h"
#include "graphics/jpeg/libjpeg/JpegCoefficientBytes.h"
#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"
#include "graphics/jpeg/libjpeg/WithJpegHeader.h"

#include <algorithm>
#include <cstring>

namespace framework {
namespace {

// Each band is decoded from a copy of every byte outside the scans' data,
// for each thread at once.
constexpr std::size_t kMaxMarkerBytes = 1 << 20;

int BigEndian16(const std::uint8_t *at)
{
    return at[0] << 8 | at[1];
}

// libjpeg-turbo's reading of the header up to the first scan, in plain C
// state between its setjmp and the library.
bool ReadFrame(const std::uint8_t *data, std::size_t size, ProgressiveJpeg &file) noexcept
{
    return WithJpegHeader(data, size, [&](jpeg_decompress_struct &info) {
        const bool read = info.progressive_mode && !info.arith_code && info.data_precision == 8 &&
                          (info.num_components == 1 || info.num_components == 3) &&
                          info.restart_interval == 0;
        if (read) {
            file.width = int(info.image_width);
            file.height = int(info.image_height);
            // As the serial decode counts them.
            file.coefficientBytes = JpegCoefficientBytes(info);
            for (int i = 0; i < info.num_components; ++i) {
                const jpeg_component_info &c = info.comp_info[i];
                file.components.push_back({c.component_id, c.h_samp_factor, c.v_samp_factor,
                                           int(c.width_in_blocks), int(c.height_in_blocks)});
            }
        }
        return read;
    });
}

// A DHT segment's tables, as libjpeg-turbo's reader takes them.
bool ReadTables(const std::uint8_t *at, std::size_t length,
                std::array<std::optional<HuffmanCodes>, 4> &dc,
                std::array<std::optional<HuffmanCodes>, 4> &ac)
{
    std::size_t left = length - 2;
    at += 4;
    while (left > 0) {
        if (left < 17)
            return false;
        const int index = at[0];
        HuffmanCodes codes;
        std::copy(at + 1, at + 17, codes.counts.begin() + 1);
        const std::size_t count = std::size_t(codes.Size());
        if (count > 256 || count > left - 17 || (index & 0x0f) > 3 || (index >> 4) > 1)
            return false;
        std::copy(at + 17, at + 17 + count, codes.symbols.begin());
        ((index >> 4) ? ac : dc)[std::size_t(index & 3)] = codes;
        at += 17 + count;
        left -= 17 + count;
    }
    return true;
}

// Where a scan's data starting at `from` ends: the offset of the marker
// after it, or 0 where the data holds a restart marker or a data byte FF
// written with fill bytes, or runs to the end of the file.
std::size_t DataEnd(const std::uint8_t *data, std::size_t size, std::size_t from)
{
    for (std::size_t at = from;;) {
        const auto *ff = static_cast<const std::uint8_t *>(std::memchr(data + at, 0xff, size - at));
        if (!ff || ff + 1 >= data + size)
            return 0;
        at = std::size_t(ff - data);
        const std::uint8_t next = data[at + 1];
        if (next == 0) {
            at += 2;
            continue;
        }
        return next == 0xff || (next >= 0xd0 && next <= 0xd7) ? 0 : at;
    }
}

// Unstuffs a scan's data up to the marker after it; the offset of that
// marker, or 0 where DataEnd finds none.
std::size_t Unstuff(const std::uint8_t *data, std::size_t size, std::size_t from,
                    ProgressiveJpeg::Scan &scan)
{
    const std::size_t end = DataEnd(data, size, from);
    if (end == 0)
        return 0;
    std::vector<std::uint8_t> &out = scan.bits;
    out.reserve(end - from + ProgressiveJpeg::kSlackBytes);
    for (std::size_t at = from; at < end;) {
        const auto *ff = static_cast<const std::uint8_t *>(std::memchr(data + at, 0xff, end - at));
        const std::size_t plain = (ff ? std::size_t(ff - data) : end) - at;
        out.insert(out.end(), data + at, data + at + plain);
        at += plain;
        if (at < end) {
            out.push_back(0xff);
            at += 2; // the stuffed 00
        }
    }
    scan.bitCount = std::uint64_t(out.size()) * 8;
    out.resize(out.size() + ProgressiveJpeg::kSlackBytes, 0);
    return end;
}

// The order of the scans, as libjpeg-turbo checks it, and more strictly:
// each scan reads the next bits of coefficients whose earlier bits are
// read, and all are read in the end.
class Progression
{
public:
    explicit Progression(std::size_t components) : bits_(components, std::array<int, 64>{})
    {
        for (std::array<int, 64> &b : bits_)
            b.fill(-1);
    }

    bool Take(const ProgressiveJpeg::Scan &scan)
    {
        if (scan.Dc() ? scan.se != 0
                      : (scan.se < scan.ss || scan.se > 63 || scan.components.size() != 1))
            return false;
        if ((scan.ah != 0 && scan.al != scan.ah - 1) || scan.al > 13)
            return false;
        for (const int c : scan.components) {
            std::array<int, 64> &bits = bits_[std::size_t(c)];
            if (!scan.Dc() && bits[0] < 0)
                return false;
            for (int k = scan.ss; k <= scan.se; ++k) {
                if (scan.ah != (bits[std::size_t(k)] < 0 ? 0 : bits[std::size_t(k)]) ||
                    (scan.ah == 0 && bits[std::size_t(k)] >= 0))
                    return false;
                bits[std::size_t(k)] = scan.al;
            }
        }
        return true;
    }

    bool Complete() const
    {
        for (const std::array<int, 64> &bits : bits_)
            for (const int b : bits)
                if (b != 0)
                    return false;
        return true;
    }

private:
    std::vector<std::array<int, 64>> bits_; // libjpeg's coef_bits
};

// The scan header at `at`, checked as libjpeg-turbo checks it, with the
// tables in use.
std::optional<ProgressiveJpeg::Scan> ReadScanHeader(const std::uint8_t *at, std::size_t length,
                                                    const ProgressiveJpeg &file)
{
    const std::size_t count = at[4];
    if (count < 1 || count > 4 || length != 6 + 2 * count)
        return std::nullopt;
    ProgressiveJpeg::Scan scan;
    int blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int id = at[5 + 2 * i];
        const int tables = at[6 + 2 * i];
        int found = -1;
        for (std::size_t c = 0; c < file.components.size(); ++c)
            if (file.components[c].id == id)
                found = int(c);
        if (found < 0 || std::find(scan.components.begin(), scan.components.end(), found) !=
                             scan.components.end())
            return std::nullopt;
        if ((tables >> 4) > 3 || (tables & 15) > 3)
            return std::nullopt;
        scan.components.push_back(found);
        scan.dcTables.push_back(tables >> 4);
        scan.acTables.push_back(tables & 15);
        const ProgressiveJpeg::Component &c = file.components[std::size_t(found)];
        blocks += c.horizontal * c.vertical;
    }
    if (count > 1 && blocks > 10)
        return std::nullopt;
    const std::uint8_t *const selection = at + 5 + 2 * count;
    scan.ss = selection[0];
    scan.se = selection[1];
    scan.ah = selection[2] >> 4;
    scan.al = selection[2] & 15;
    return scan;
}

// The tables a scan reads: a first DC scan its DC tables, an AC scan its AC
// table, a DC refinement none.
bool HasTables(const ProgressiveJpeg::Scan &scan)
{
    for (std::size_t i = 0; i < scan.components.size(); ++i) {
        if (scan.Dc() && !scan.Refining() &&
            (!scan.dcCodes[std::size_t(scan.dcTables[i])] ||
             !HuffmanTable::Make(*scan.dcCodes[std::size_t(scan.dcTables[i])], true)))
            return false;
        if (!scan.Dc() &&
            (!scan.acCodes[std::size_t(scan.acTables[i])] ||
             !HuffmanTable::Make(*scan.acCodes[std::size_t(scan.acTables[i])], false)))
            return false;
    }
    return true;
}

long long FrameBlocks(const ProgressiveJpeg &file)
{
    long long blocks = 0;
    for (const ProgressiveJpeg::Component &c : file.components)
        blocks += static_cast<long long>(c.blocksAcross) * c.blocksDown;
    return blocks;
}

// Walks every marker of the file to its end, within the marker budget, and
// reads each scan.
bool Walk(const std::uint8_t *data, std::size_t size, ProgressiveJpeg &file)
{
    JpegMarkerBudget budget;
    std::array<std::optional<HuffmanCodes>, 4> dc, ac;
    Progression progression(file.components.size());
    long long blocksLeft = kJpegPasses * FrameBlocks(file) + kJpegSpareBlocks;
    std::size_t markerBytes = 0;
    std::size_t tablesAt = 0;
    std::size_t at = 2;
    for (;;) {
        if (at + 2 > size || data[at] != 0xff)
            return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xd9)
            return !file.scans.empty() && progression.Complete();
        if (at + 4 > size)
            return false;
        const std::size_t length = std::size_t(BigEndian16(data + at + 2));
        if (length < 2 || at + 2 + length > size || !budget.Take(marker, length))
            return false;
        markerBytes += 2 + length;
        if (markerBytes > kMaxMarkerBytes)
            return false;
        const bool scans = !file.scans.empty();
        if (marker == 0xc2) {
            if (file.heightAt != 0 || scans || length < 8)
                return false;
            file.heightAt = at + 5;
        } else if (marker == 0xc4) {
            if (!ReadTables(data + at, length, dc, ac))
                return false;
        } else if (marker == 0xda) {
            if (file.heightAt == 0)
                return false;
            std::optional<ProgressiveJpeg::Scan> scan = ReadScanHeader(data + at, length, file);
            if (!scan || int(file.scans.size()) >= kMaxJpegScans || !progression.Take(*scan))
                return false;
            scan->dcCodes = dc;
            scan->acCodes = ac;
            if (!HasTables(*scan))
                return false;
            for (const int c : scan->components)
                blocksLeft -= static_cast<long long>(file.components[std::size_t(c)].blocksAcross) *
                              file.components[std::size_t(c)].blocksDown;
            if (blocksLeft < 0)
                return false;
            if (!scans)
                file.firstScanAt = tablesAt = at;
            scan->tablesAt = tablesAt;
            scan->scanAt = at;
            scan->dataAt = at + 2 + length;
            const std::size_t end = Unstuff(data, size, scan->dataAt, *scan);
            if (end == 0)
                return false;
            file.scans.push_back(std::move(*scan));
            at = tablesAt = end;
            continue;
        } else if (!(marker >= 0xe0 && marker <= 0xef) && marker != 0xfe && marker != 0xdb) {
            return false; // another frame, restart intervals, or unknown
        } else if (marker == 0xdb && scans) {
            return false; // libjpeg keeps the tables of each component's first scan
        }
        at += 2 + length;
    }
}

} // namespace

int ProgressiveJpeg::BlockRow(int component, int row) const
{
    const Component &c = components[std::size_t(component)];
    const int vertical = components.size() == 1 ? 1 : c.vertical;
    return std::min(c.blocksDown, row * vertical);
}

std::optional<ProgressiveJpeg> ProgressiveJpeg::Read(const std::uint8_t *data, std::size_t size,
                                                     long long minimumPixels)
{
    // The frame header must come before libjpeg reads the rest: the first
    // segments, walked without the tables.
    std::size_t at = 2;
    while (at + 9 <= size && data[at] == 0xff && data[at + 1] != 0xc2 &&
           ((data[at + 1] >= 0xe0 && data[at + 1] <= 0xef) || data[at + 1] == 0xfe ||
            data[at + 1] == 0xdb || data[at + 1] == 0xc4) &&
           at <= kMaxMarkerBytes)
        at += 2 + std::size_t(BigEndian16(data + at + 2));
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8 || at + 9 > size || data[at] != 0xff ||
        data[at + 1] != 0xc2)
        return std::nullopt;
    const int height = BigEndian16(data + at + 5);
    const int width = BigEndian16(data + at + 7);
    if (static_cast<long long>(width) * height < minimumPixels || !Drawable(QSize(width, height)))
        return std::nullopt;
    ProgressiveJpeg file;
    if (!ReadFrame(data, size, file) || file.width != width || file.height != height ||
        !Walk(data, size, file) || file.coefficientBytes > kMaxJpegCoefficientBytes)
        return std::nullopt;
    int maxH = 1, maxV = 1;
    for (const Component &c : file.components) {
        maxH = std::max(maxH, c.horizontal);
        maxV = std::max(maxV, c.vertical);
    }
    if (file.components.size() == 1) {
        file.mcuHeight = 8;
        file.mcuRows = file.components.front().blocksDown;
        file.mcusAcross = file.components.front().blocksAcross;
    } else {
        file.mcuHeight = 8 * maxV;
        file.mcusAcross = (width + 8 * maxH - 1) / (8 * maxH);
        file.mcuRows = (height + file.mcuHeight - 1) / file.mcuHeight;
        for (const Component &c : file.components)
            file.verticallySubsampled = file.verticallySubsampled || c.vertical != maxV;
    }
    return file;
}

} // namespace framework

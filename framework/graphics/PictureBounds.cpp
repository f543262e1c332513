// SPDX-License-Identifier: MIT

#include "graphics/PictureBounds.h"

#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>
#include <zlib.h>

namespace framework {
namespace {

struct PngHeader
{
    quint32 width = 0;
    quint32 height = 0;
    int bitsPerPixel = 0;
    bool interlaced = false;
};

qint64 RowBytes(qint64 width, int bitsPerPixel)
{
    return 1 + (width * bitsPerPixel + 7) / 8; // with the filter byte
}

// What the image data inflates to: every row of every pass.
qint64 RawImageBytes(const PngHeader &header)
{
    if (!header.interlaced)
        return header.height * RowBytes(header.width, header.bitsPerPixel);
    static constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    qint64 bytes = 0;
    for (int pass = 0; pass < 7; ++pass) {
        if (header.width <= quint32(x0[pass]) || header.height <= quint32(y0[pass]))
            continue;
        const qint64 width = (header.width - x0[pass] + dx[pass] - 1) / dx[pass];
        const qint64 rows = (header.height - y0[pass] + dy[pass] - 1) / dy[pass];
        bytes += rows * RowBytes(width, header.bitsPerPixel);
    }
    return bytes;
}

int Channels(int colourType)
{
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    }
    return 0;
}

class ImageDataCheck
{
public:
    explicit ImageDataCheck(qint64 limit) : limit_(limit) { ok_ = inflateInit(&stream_) == Z_OK; }
    ImageDataCheck(const ImageDataCheck &) = delete;
    ImageDataCheck &operator=(const ImageDataCheck &) = delete;
    ~ImageDataCheck()
    {
        if (ok_)
            inflateEnd(&stream_);
    }

    // Inflates one chunk's share of the stream, the output thrown away;
    // false once it has produced more than the limit.
    bool Feed(const char *data, quint32 size)
    {
        if (!ok_ || ended_)
            return true;
        stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        stream_.avail_in = size;
        while (stream_.avail_in > 0) {
            stream_.next_out = scratch_.data();
            stream_.avail_out = scratch_.size();
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (qint64(stream_.total_out) > limit_)
                return false;
            if (result != Z_OK) {
                ended_ = true; // at its end, or broken: the reader decides
                break;
            }
        }
        return true;
    }

private:
    z_stream stream_{};
    std::array<Bytef, 1 << 16> scratch_{};
    qint64 limit_;
    bool ok_ = false;
    bool ended_ = false;
};

constexpr quint32 ChunkType(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 |
           quint32(quint8(name[2])) << 8 | quint32(quint8(name[3]));
}

} // namespace

bool WithinPngBounds(const QByteArray &bytes)
{
    const char *const data = bytes.constData();
    qsizetype at = 8;
    PngHeader header;
    int compressed = 0;
    std::unique_ptr<ImageDataCheck> imageData;
    while (bytes.size() - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        const quint32 type = qFromBigEndian<quint32>(data + at + 4);
        if (length > quint32(bytes.size() - at - 12))
            break; // cut short
        const char *const body = data + at + 8;
        if (type == ChunkType("IHDR") && length >= 13) {
            header.width = qFromBigEndian<quint32>(body);
            header.height = qFromBigEndian<quint32>(body + 4);
            header.bitsPerPixel = quint8(body[8]) * Channels(quint8(body[9]));
            header.interlaced = body[12] != 0;
            // Too large to draw in any case; the sizes below stay in range.
            if (header.width > quint32(kMaxSide) || header.height > quint32(kMaxSide))
                return false;
        } else if (type == ChunkType("zTXt") || type == ChunkType("iCCP") ||
                   type == ChunkType("iTXt")) {
            if (++compressed > kMaxCompressedPngChunks)
                return false;
        } else if (type == ChunkType("IDAT")) {
            if (!imageData)
                imageData =
                    std::make_unique<ImageDataCheck>(RawImageBytes(header) + kSparePngImageData);
            if (!imageData->Feed(body, length))
                return false;
        } else if (type == ChunkType("IEND")) {
            break;
        }
        at += 12 + qsizetype(length);
    }
    return true;
}

namespace {

// The first directory of a classic TIFF file, the one Qt's reader draws.
class TiffDirectory
{
public:
    explicit TiffDirectory(const QByteArray &bytes) : bytes_(bytes), little_(bytes.startsWith("II"))
    {
        const quint64 at = Unsigned(4, 4);
        const quint64 count = Unsigned(at, 2);
        if (at + 2 + count * 12 <= quint64(bytes_.size()))
            entries_ = {at + 2, count};
    }

    // The values of a SHORT or LONG field, none where it is missing or
    // points outside the file.
    std::vector<quint64> Values(quint16 tag) const
    {
        for (quint64 i = 0; i < entries_.count; ++i) {
            const quint64 entry = entries_.at + i * 12;
            if (Unsigned(entry, 2) != tag)
                continue;
            const quint64 type = Unsigned(entry + 2, 2);
            const quint64 count = Unsigned(entry + 4, 4);
            const quint64 size = type == 3 ? 2 : type == 4 ? 4 : 0;
            if (size == 0)
                return {};
            const quint64 at = size * count <= 4 ? entry + 8 : Unsigned(entry + 8, 4);
            if (at + size * count > quint64(bytes_.size()))
                return {};
            std::vector<quint64> values(count);
            for (quint64 k = 0; k < count; ++k)
                values[k] = Unsigned(at + k * size, int(size));
            return values;
        }
        return {};
    }

private:
    quint64 Unsigned(quint64 at, int size) const
    {
        if (at + quint64(size) > quint64(bytes_.size()))
            return 0;
        const char *const p = bytes_.constData() + at;
        if (size == 2)
            return little_ ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        return little_ ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

    struct Entries
    {
        quint64 at = 0;
        quint64 count = 0;
    };
    const QByteArray &bytes_;
    bool little_;
    Entries entries_;
};

// Start-of-scan markers: in the coded data a 0xff byte is followed only by
// a zero or a restart marker, so each one found is a scan, or a table's
// byte that happens to look like one.
int Scans(QByteArrayView data)
{
    int scans = 0;
    for (qsizetype at = data.indexOf('\xff'); at >= 0 && at + 1 < data.size();
         at = data.indexOf('\xff', at + 1))
        scans += data[at + 1] == '\xda';
    return scans;
}

} // namespace

bool WithinTiffBounds(const QByteArray &bytes)
{
    const TiffDirectory directory(bytes);
    const std::vector<quint64> compression = directory.Values(259);
    if (compression.size() != 1 || compression[0] != 7) // JPEG
        return true;
    std::vector<quint64> offsets = directory.Values(273), counts = directory.Values(279);
    if (offsets.empty()) { // tiled
        offsets = directory.Values(324);
        counts = directory.Values(325);
    }
    // Strips that overlap would have the file looked through many times.
    quint64 looked = 0;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        if (offsets[i] >= quint64(bytes.size()))
            continue;
        const quint64 size = std::min<quint64>(counts[i], quint64(bytes.size()) - offsets[i]);
        looked += size;
        if (looked > quint64(bytes.size()))
            return false;
        if (Scans(QByteArrayView(bytes).sliced(qsizetype(offsets[i]), qsizetype(size))) >
            kMaxTiffJpegScans)
            return false;
    }
    return true;
}

bool WithinBmpBounds(const QByteArray &bytes)
{
    if (bytes.size() < 34)
        return true;
    const char *const data = bytes.constData();
    const quint32 pixelsAt = qFromLittleEndian<quint32>(data + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(data + 14);
    if (headerSize < 40)
        return true; // the old OS/2 header: never compressed
    const qint64 width = std::abs(qint64(qFromLittleEndian<qint32>(data + 18)));
    const qint64 height = std::abs(qint64(qFromLittleEndian<qint32>(data + 22)));
    const quint32 compression = qFromLittleEndian<quint32>(data + 30);
    if (compression != 1 && compression != 2) // run-length coded, 8 or 4 bits
        return true;
    if (width > kMaxSide || height > kMaxSide)
        return false; // too large to draw in any case
    const qint64 codes = bytes.size() - qint64(pixelsAt);
    // A delta of one pixel takes four bytes; each row ends with two more.
    return codes <= 4 * width * height + 2 * height + 64;
}

} // namespace framework

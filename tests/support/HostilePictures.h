// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/DecodeJpeg.h"
#include "support/Fixtures.h"
#include "support/JpegWriter.h"

#include <QBuffer>
#include <QtEndian>

#include <ostream>
#include <vector>
#include <zlib.h>

// Small files, made here, that would keep a reader busy far longer than
// their pixels justify: one of each kind the program refuses, or decodes
// within a bound and draws.

inline QByteArray BigEndian32(quint32 value)
{
    const quint32 stored = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 4);
}

inline QByteArray LittleEndian32(quint32 value)
{
    const quint32 stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 4);
}

inline QByteArray PngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return BigEndian32(quint32(data.size())) + typed +
           BigEndian32(quint32(
               crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// Raw deflate blocks of `size` zero bytes, ending on a byte boundary with
// no reference back: copies of them can follow one another in a stream.
inline QByteArray DeflatedZeros(qsizetype size)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(size, '\0');
    QByteArray out(qsizetype(deflateBound(&stream, uLong(size)) + 64), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
    stream.avail_in = uInt(zeros.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A zlib stream of `copies` times `blocks`, whose content is all zeros.
inline QByteArray ZlibStream(const QByteArray &blocks, qint64 zerosPerCopy, int copies)
{
    QByteArray stream("\x78\x01", 2);
    for (int i = 0; i < copies; ++i)
        stream += blocks;
    stream += QByteArray("\x03\x00", 2); // the last block, empty
    // Adler-32 of zeros: the sum stays 1, the sum of sums counts them.
    const qint64 count = zerosPerCopy * copies;
    return stream + BigEndian32(quint32((count % 65521) << 16 | 1));
}

inline QByteArray PngWithTexts(int texts)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Blocks().save(&buffer, "PNG");
    // 8 MB of text, as much as libpng inflates for one chunk.
    const QByteArray text = ZlibStream(DeflatedZeros(8'000'000), 8'000'000, 1);
    QByteArray bytes = png.left(33); // signature and header
    for (int i = 0; i < texts; ++i)
        bytes += PngChunk("zTXt", QByteArray("Comment\0\0", 9) + text);
    return bytes + png.mid(33);
}

// A one-pixel picture whose image data goes on to inflate to 2 GB.
inline QByteArray PngWithEndlessImageData()
{
    const QByteArray header = BigEndian32(1) + BigEndian32(1) + QByteArray("\x08\0\0\0\0", 5);
    const QByteArray stream = ZlibStream(DeflatedZeros(8 << 20), 8 << 20, 256);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", stream) + PngChunk("IEND", {});
}

// A progressive file of 16 x 16 pixels declared 8192 x 8192, its last scan
// repeated: each copy is a few bytes, and a pass over 64 megapixels.
inline QByteArray JpegWithEndlessScans(int copies, J_COLOR_SPACE space = JCS_YCbCr)
{
    QByteArray bytes = WriteJpeg(Smooth(16, 16), {.space = space, .progressive = true});
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    for (const qsizetype at : {frame + 5, frame + 7}) {
        bytes[at] = char(8192 >> 8);
        bytes[at + 1] = char(8192 & 0xff);
    }
    const qsizetype last = bytes.lastIndexOf("\xff\xda");
    const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last);
    QByteArray out = bytes.left(bytes.size() - 2);
    for (int i = 0; i < copies; ++i)
        out += scan;
    return out + QByteArray("\xff\xd9", 2);
}

inline QByteArray LittleEndian16(quint16 value)
{
    const quint16 stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 2);
}

// A greyscale TIFF file of one JPEG-compressed strip, listed `listed`
// times over.
inline QByteArray TiffWithJpegStrip(const QByteArray &jpeg, quint16 side, quint32 listed = 1)
{
    const auto entry = [](quint16 tag, quint16 type, quint32 count, quint32 value) {
        return LittleEndian16(tag) + LittleEndian16(type) + LittleEndian32(count) +
               (type == 3 ? LittleEndian16(quint16(value)) + LittleEndian16(0)
                          : LittleEndian32(value));
    };
    const quint16 entries = 10;
    const quint32 lists = 8 + 2 + entries * 12 + 4;
    const quint32 strip = listed == 1 ? lists : lists + 8 * listed;
    QByteArray offsets, counts;
    for (quint32 i = 0; listed > 1 && i < listed; ++i) {
        offsets += LittleEndian32(strip);
        counts += LittleEndian32(quint32(jpeg.size()));
    }
    const quint32 size = quint32(jpeg.size());
    return QByteArray("II*\0", 4) + LittleEndian32(8) + LittleEndian16(entries) +
           entry(256, 3, 1, side) + entry(257, 3, 1, side) + entry(258, 3, 1, 8) +
           entry(259, 3, 1, 7) /* JPEG */ + entry(262, 3, 1, 1) /* grey */ +
           entry(273, 4, listed, listed == 1 ? strip : lists) + entry(277, 3, 1, 1) +
           entry(278, 3, 1, side) + entry(279, 4, listed, listed == 1 ? size : lists + 4 * listed) +
           entry(284, 3, 1, 1) + LittleEndian32(0) + offsets + counts + jpeg;
}

// A one-pixel run-length coded BMP: its red pixel, then codes that move
// nowhere.
inline QByteArray BmpWithEndlessCodes(int codes, quint32 width = 1, quint32 height = 1)
{
    QByteArray rle("\1\0", 2); // one pixel of the first colour
    for (int i = 0; i < codes; ++i)
        rle += QByteArray("\0\2\0\0", 4); // a delta of nothing
    rle += QByteArray("\0\1", 2);         // the end of the picture
    const QByteArray info = LittleEndian32(40) + LittleEndian32(width) + LittleEndian32(height) +
                            QByteArray("\1\0\x08\0", 4) + LittleEndian32(1) +
                            LittleEndian32(quint32(rle.size())) + LittleEndian32(0) +
                            LittleEndian32(0) + LittleEndian32(2) + LittleEndian32(0);
    const QByteArray palette("\0\0\xff\0\xff\0\0\0", 8);
    const quint32 offset = 14 + 40 + 8;
    return QByteArray("BM", 2) + LittleEndian32(offset + quint32(rle.size())) + LittleEndian32(0) +
           LittleEndian32(offset) + info + palette + rle;
}

struct HostilePicture
{
    const char *name;
    QByteArray (*bytes)();
    // Decoded within its bound and drawn, rather than refused.
    bool drawn = false;
    friend void PrintTo(const HostilePicture &c, std::ostream *os) { *os << c.name; }
};

inline const std::vector<HostilePicture> &HostilePictures()
{
    static const std::vector<HostilePicture> all = {
        HostilePicture{"jpeg_scans_over_the_picture", [] { return JpegWithEndlessScans(3000); }},
        HostilePicture{"jpeg_more_scans_than_allowed",
                       [] {
                           // Few blocks, many scans.
                           QByteArray bytes = WriteJpeg(Smooth(8, 8), {.progressive = true});
                           const qsizetype last = bytes.lastIndexOf("\xff\xda");
                           const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last);
                           bytes.chop(2);
                           for (int i = 0; i < framework::kMaxJpegScans; ++i)
                               bytes += scan;
                           return bytes + QByteArray("\xff\xd9", 2);
                       }},
        HostilePicture{"png_compressed_texts", [] { return PngWithTexts(1000); }, true},
        HostilePicture{"png_image_data_beyond_the_picture", PngWithEndlessImageData, true},
        HostilePicture{"tiff_jpeg_strip_scans_over_the_picture",
                       [] {
                           // Under libtiff's own limit of a hundred.
                           return TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE), 8192);
                       }},
        HostilePicture{"tiff_jpeg_strip_listed_over_and_over",
                       [] {
                           // One strip, listed a million times.
                           QByteArray big = WriteJpeg(Smooth(1024, 1024), {});
                           return TiffWithJpegStrip(big, 1024, 1 << 20);
                       }},
        HostilePicture{"bmp_run_length_codes_that_draw_nothing",
                       [] { return BmpWithEndlessCodes(4 << 20); }},
        HostilePicture{"bmp_run_length_codes_offset_past_the_end", [] {
                           // Codes read from after the palette instead.
                           QByteArray bytes = BmpWithEndlessCodes(4 << 20);
                           bytes.replace(10, 4, LittleEndian32(quint32(bytes.size()) + 1));
                           return bytes;
                       }}};
    return all;
}

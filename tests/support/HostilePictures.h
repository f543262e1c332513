// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"
#include "support/Fixtures.h"
#include "support/JpegWriter.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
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

// A greyscale TIFF file whose strips (`side` rows each) or tiles (`side`
// pixels square) all point to the one `strile`.
inline QByteArray TiffSharingOneStrile(const QByteArray &strile, quint16 compression, quint32 width,
                                       quint32 height, quint32 side, bool tiled = false)
{
    const quint32 across = tiled ? (width + side - 1) / side : 1;
    const quint32 striles = across * ((height + side - 1) / side);
    struct Entry
    {
        quint16 tag, type;
        quint32 count, value;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, width},        {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, compression},
        {262, 3, 1, 1} /* grey */, {277, 3, 1, 1},      {284, 3, 1, 1}};
    const quint32 lists = 8 + 2 + quint32(entries.size() + (tiled ? 4 : 3)) * 12 + 4;
    const quint32 data = lists + (striles > 1 ? 8 * striles : 0);
    const quint32 offsets = striles > 1 ? lists : data;
    const quint32 counts = striles > 1 ? lists + 4 * striles : quint32(strile.size());
    if (tiled)
        entries.insert(entries.end(), {{322, 4, 1, side},
                                       {323, 4, 1, side},
                                       {324, 4, striles, offsets},
                                       {325, 4, striles, counts}});
    else
        entries.insert(entries.end(),
                       {{273, 4, striles, offsets}, {278, 4, 1, side}, {279, 4, striles, counts}});
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    QByteArray bytes =
        QByteArray("II*\0", 4) + LittleEndian32(8) + LittleEndian16(quint16(entries.size()));
    for (const Entry &e : entries)
        bytes += LittleEndian16(e.tag) + LittleEndian16(e.type) + LittleEndian32(e.count) +
                 (e.type == 3 ? LittleEndian16(quint16(e.value)) + LittleEndian16(0)
                              : LittleEndian32(e.value));
    bytes += LittleEndian32(0);
    if (striles > 1) {
        const QByteArray offset = LittleEndian32(data),
                         count = LittleEndian32(quint32(strile.size()));
        bytes += offset.repeated(striles) + count.repeated(striles);
    }
    return bytes + strile;
}

// A greyscale TIFF file of one JPEG-compressed strip.
inline QByteArray TiffWithJpegStrip(const QByteArray &jpeg, quint16 side)
{
    return TiffSharingOneStrile(jpeg, 7, side, side, side);
}

// The first directory's entry for `tag` given another type, or made a
// private tag that libtiff passes over.
inline QByteArray RetypeTiffEntry(QByteArray bytes, quint16 tag, quint16 type)
{
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + 8);
    for (qsizetype at = 10; at < 10 + 12 * qsizetype(entries); at += 12)
        if (qFromLittleEndian<quint16>(bytes.constData() + at) == tag)
            bytes.replace(at + 2, 2, LittleEndian16(type));
    return bytes;
}

inline QByteArray HideTiffEntry(QByteArray bytes, quint16 tag)
{
    const quint16 entries = qFromLittleEndian<quint16>(bytes.constData() + 8);
    for (qsizetype at = 10; at < 10 + 12 * qsizetype(entries); at += 12)
        if (qFromLittleEndian<quint16>(bytes.constData() + at) == tag)
            bytes.replace(at, 2, LittleEndian16(65000));
    return bytes;
}

// A JPEG file of `picture` in `scans` scans: its last scan repeated.
inline QByteArray JpegWithScans(const QImage &picture, int scans, J_COLOR_SPACE space = JCS_YCbCr)
{
    QByteArray bytes = WriteJpeg(picture, {.space = space, .progressive = true});
    const qsizetype last = bytes.lastIndexOf("\xff\xda");
    const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last);
    bytes.chop(2);
    for (int written = int(bytes.count("\xff\xda")); written < scans; ++written)
        bytes += scan;
    return bytes + QByteArray("\xff\xd9", 2);
}

// A zlib stream of `empty` empty stored blocks, each five bytes that inflate
// to nothing, and then `zeros` zero bytes.
inline QByteArray ZlibStreamAfterEmptyBlocks(int empty, qsizetype zeros)
{
    const QByteArray blocks = QByteArray("\0\0\0\xff\xff", 5).repeated(empty);
    return ZlibStream(blocks + DeflatedZeros(zeros), zeros, 1);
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

// A 1 x 1 GIF of four colours whose frame holds `codes` (2-bit LZW), after
// `extensions` empty comments.
inline QByteArray OnePixelGif(const QByteArray &codes, int extensions = 0)
{
    QByteArray gif = QByteArray("GIF89a\1\0\1\0\x81\0\0", 13) + QByteArray(12, '\x40') +
                     QByteArray("\x21\xfe\0", 3).repeated(extensions) +
                     QByteArray("\x2c\0\0\0\0\1\0\1\0\0\x02", 11);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    return gif + QByteArray("\0;", 2);
}

// A GIF of one pixel whose LZW codes build the table's strings up to the
// longest, of 4095 pixels, then repeat that one `repeats` times: each code
// of a byte and a half is thousands of pixels for a decoder that decodes
// past the frame's end.
inline QByteArray GifWithEndlessCodes(int repeats)
{
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    int width = 3; // the code width of a two-bit LZW stream
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += width;
        while (count >= 8) {
            codes += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    put(4); // clear
    put(0);
    // Each code names the entry about to be made: the last string and its
    // own first pixel, one longer each time.
    for (int next = 6; next < 4096; ++next) {
        put(next);
        if (next + 1 == (1 << width) && width < 12)
            ++width;
    }
    for (int i = 0; i < repeats; ++i)
        put(4095);
    put(5); // end of information
    if (count > 0)
        codes += char(bits & 0xff);
    return OnePixelGif(codes);
}

// Empty blocks and clear codes that cost a decoder work before the picture's
// first pixel, and framing of no content: a one-pixel picture of each.

// Two empty deflate blocks of dynamic Huffman codes, 92 bits each: they
// end on a byte boundary, so that copies can follow one another. Each makes
// inflate build its code tables anew.
inline QByteArray EmptyDynamicBlocks()
{
    return QByteArray::fromHex("04c0810800000000207feb43001c880000000000f2b73e");
}

// A black greyscale PNG whose zlib stream holds `before` and then its rows,
// and `chunks` empty ancillary chunks ahead of its image data.
inline QByteArray GreyPng(QSize size, const QByteArray &before, int chunks = 0)
{
    const QByteArray header = BigEndian32(quint32(size.width())) +
                              BigEndian32(quint32(size.height())) + QByteArray("\x08\0\0\0\0", 5);
    const qsizetype rows = qsizetype(size.width() + 1) * size.height();
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("vpAg", {}).repeated(chunks) +
           PngChunk("IDAT", ZlibStream(before + DeflatedZeros(rows), rows, 1)) +
           PngChunk("IEND", {});
}

inline QByteArray GreyPixelPng(const QByteArray &before, int chunks = 0)
{
    return GreyPng({1, 1}, before, chunks);
}

// A 1 x 1 GIF whose LZW data clears the table `clears` times before its one
// pixel, and that has `extensions` empty comments before its frame.
inline QByteArray GifPixelAfterClearCodes(int clears, int extensions = 0)
{
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) { // 3-bit codes: the table never grows
        bits |= quint32(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xff);
    };
    for (int i = 0; i < clears; ++i)
        put(4);
    put(1);
    put(5); // end of information
    if (count > 0)
        codes += char(bits & 0xff);
    return OnePixelGif(codes, extensions);
}

// A progressive greyscale JPEG of `scans` scans (up to 128) in the order
// the format asks: the DC coefficients' first bits and then their last, each
// AC coefficient's first bits in a scan of its own, then each one's last.
inline QByteArray JpegOfOrderedScans(const QImage &picture, int scans)
{
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 1}, {1, {0}, 0, 0, 1, 0}};
    for (int k = 1; k < 64; ++k)
        script.push_back({1, {0}, k, k, 0, 1});
    for (int k = 1; k < 64; ++k)
        script.push_back({1, {0}, k, k, 1, 0});
    script.resize(std::size_t(scans));
    return WriteJpeg(picture.convertToFormat(QImage::Format_Grayscale8),
                     {.space = JCS_GRAYSCALE, .progressive = true, .scans = script});
}

// The same of 16 x 16 pixels declared `width` x `height`: each scan a pass
// over blocks of which the file holds none.
inline QByteArray JpegOfOrderedScansDeclaring(int width, int height, int scans)
{
    QByteArray bytes = JpegOfOrderedScans(Smooth(16, 16), scans);
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xff);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xff);
    return bytes;
}

// JPEG files of 16 x 16 pixels holding `count` copies of `segment` where
// libjpeg's marker reader meets them: in the header, among the scans of a
// progressive file, after the last scan, or behind a stray byte, which the
// reader skips with a warning.
enum class JpegPlace
{
    Header,
    BetweenScans,
    AfterTheScan,
    BehindAStrayByte,
};

inline QByteArray JpegWithSegments(const QByteArray &segment, qsizetype count, JpegPlace place)
{
    const QByteArray many = segment.repeated(count);
    if (place == JpegPlace::BetweenScans) {
        const QByteArray jpeg = WriteJpeg(Smooth(16, 16), {.progressive = true});
        const qsizetype last = jpeg.lastIndexOf("\xff\xda");
        return jpeg.left(last) + many + jpeg.mid(last);
    }
    const QByteArray jpeg = WriteJpeg(Smooth(16, 16), {});
    if (place == JpegPlace::AfterTheScan)
        return jpeg.chopped(2) + many + jpeg.right(2);
    const QByteArray stray = place == JpegPlace::BehindAStrayByte ? QByteArray(1, '\0') : "";
    return jpeg.left(2) + stray + many + jpeg.mid(2);
}

// A JPEG file of restart intervals with `count` copies of the last restart
// marker before its first: the entropy decoder's resync takes them one by
// one, as markers it has passed.
inline QByteArray JpegWithRestartMarkersBehind(qsizetype count)
{
    const QByteArray jpeg = WriteJpeg(Smooth(64, 64), {.restartRows = 1});
    const qsizetype first = jpeg.indexOf("\xff\xd0", jpeg.indexOf("\xff\xda"));
    return jpeg.left(first) + QByteArray("\xff\xd7", 2).repeated(count) + jpeg.mid(first);
}

inline const QByteArray kEmptyHuffmanSegment("\xff\xc4\0\2", 4);

// A Huffman table segment of 3854 tables of no codes, 17 bytes each.
inline QByteArray EmptyHuffmanTables()
{
    const QByteArray table(17, '\0');
    const QByteArray tables = table.repeated(3854);
    const auto length = quint16(2 + tables.size());
    return QByteArray("\xff\xc4", 2) + char(length >> 8) + char(length & 0xff) + tables;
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
        // Under the scan count, over the work: only the budget of blocks
        // refuses it.
        HostilePicture{"jpeg_scans_over_the_picture",
                       [] { return JpegOfOrderedScansDeclaring(8192, 8192, 90); }},
        HostilePicture{"jpeg_more_scans_than_allowed",
                       [] {
                           // Few blocks, many scans, each of bits not read before.
                           return JpegOfOrderedScans(Smooth(8, 8), framework::kMaxJpegScans + 1);
                       }},
        // Each a call of the marker reader: restart markers of two bytes,
        // table segments of four.
        HostilePicture{"jpeg_markers_beyond_their_budget",
                       [] {
                           return JpegWithSegments(QByteArray("\xff\xd0", 2),
                                                   framework::JpegMarkerBudget::kMarkers,
                                                   JpegPlace::Header);
                       }},
        HostilePicture{
            "jpeg_restart_markers_resynced",
            [] { return JpegWithRestartMarkersBehind(framework::JpegMarkerBudget::kMarkers); }},
        HostilePicture{"jpeg_empty_table_segments",
                       [] {
                           return JpegWithSegments(kEmptyHuffmanSegment,
                                                   framework::JpegMarkerBudget::kTableBytes / 4,
                                                   JpegPlace::Header);
                       }},
        // A few segments, a megabyte of tables to parse.
        HostilePicture{
            "jpeg_tables_beyond_their_budget",
            [] { return JpegWithSegments(EmptyHuffmanTables(), 17, JpegPlace::Header); }},
        HostilePicture{"png_compressed_texts", [] { return PngWithTexts(1000); }, true},
        HostilePicture{"png_image_data_beyond_the_picture", PngWithEndlessImageData, true},
        // 256 KB of empty blocks for one pixel, far beyond any encoder's
        // framing, and 90,000 empty chunks.
        HostilePicture{"png_empty_deflate_blocks_before_the_row",
                       [] { return GreyPixelPng(EmptyDynamicBlocks().repeated(11'400)); }},
        // Within what the rows' bytes justify, but not their blocks.
        HostilePicture{"png_empty_deflate_blocks_among_the_rows",
                       [] {
                           return GreyPng({256, 256}, EmptyDynamicBlocks().repeated(4'000));
                       }},
        HostilePicture{
            "png_empty_stored_blocks_before_the_row",
            [] { return GreyPixelPng(QByteArray("\0\0\0\xff\xff", 5).repeated(52'000)); }},
        HostilePicture{"png_empty_chunks_before_the_image_data",
                       [] { return GreyPixelPng({}, 90'000); }},
        // 100,000 clear codes for one pixel, in 37 KB, and 90,000 empty
        // extensions.
        HostilePicture{"gif_clear_codes_before_the_pixel",
                       [] { return GifPixelAfterClearCodes(100'000); }},
        HostilePicture{"gif_empty_extensions_before_the_frame",
                       [] { return GifPixelAfterClearCodes(0, 90'000); }},
        HostilePicture{"tiff_jpeg_strip_scans_over_the_picture",
                       [] {
                           // Under libtiff's own limit of a hundred.
                           return TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE), 8192);
                       }},
        // libtiff reads every integer type and estimates a missing count.
        HostilePicture{"tiff_jpeg_strip_compression_typed_sshort",
                       [] {
                           return RetypeTiffEntry(
                               TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE), 8192),
                               259, 8);
                       }},
        HostilePicture{"tiff_jpeg_strip_byte_counts_typed_slong",
                       [] {
                           return RetypeTiffEntry(
                               TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE), 8192),
                               279, 9);
                       }},
        HostilePicture{"tiff_jpeg_strip_without_byte_counts",
                       [] {
                           return HideTiffEntry(
                               TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE), 8192),
                               279);
                       }},
        HostilePicture{"tiff_jpeg_tiles_sharing_one_of_many_scans",
                       [] {
                           // 524,032 tiles of 16 x 16 in 4 MB, its lists typed SLONG.
                           const QImage tile =
                               Smooth(16, 16).convertToFormat(QImage::Format_Grayscale8);
                           const QByteArray bytes = TiffSharingOneStrile(
                               JpegWithScans(tile, 90, JCS_GRAYSCALE), 7, 4096, 32752, 16, true);
                           return RetypeTiffEntry(RetypeTiffEntry(bytes, 324, 9), 325, 9);
                       }},
        HostilePicture{"tiff_jpeg_strip_listed_over_and_over",
                       [] {
                           // One strip of eight rows, listed for each of 1024.
                           const QImage strip =
                               Smooth(8192, 8).convertToFormat(QImage::Format_Grayscale8);
                           return TiffSharingOneStrile(WriteJpeg(strip, {.space = JCS_GRAYSCALE}),
                                                       7, 8192, 8192, 8);
                       }},
        HostilePicture{"tiff_deflate_strip_listed_over_and_over",
                       [] {
                           // Under libtiff's own limit of 1 MB a strip: 1 MB to
                           // inflate before each row's byte.
                           return TiffSharingOneStrile(ZlibStreamAfterEmptyBlocks(200'000, 1), 8, 1,
                                                       32767, 1);
                       }},
        HostilePicture{"tiff_progressive_jpeg_strip_as_large_as_the_picture",
                       [] {
                           // Of few scans, but libjpeg holds 128 MiB of
                           // coefficients for its 64 megapixels.
                           return TiffWithJpegStrip(JpegWithEndlessScans(0, JCS_GRAYSCALE), 8192);
                       }},
        HostilePicture{"tiff_deflate_strip_of_empty_blocks",
                       [] {
                           // Ten times its pixels' bytes before them, as libtiff
                           // allows: 2.4 s of a press at 2048 x 2048.
                           return TiffSharingOneStrile(
                               ZlibStreamAfterEmptyBlocks(2 * 512 * 512, 512 * 512), 8, 512, 512,
                               512);
                       }},
        // 1.5 MB, which held Qt's reader for 15 to 20 seconds.
        HostilePicture{"gif_codes_repeating_the_longest_string",
                       [] { return GifWithEndlessCodes(1'000'000); }, true},
        HostilePicture{"bmp_run_length_codes_that_draw_nothing",
                       [] { return BmpWithEndlessCodes(4 << 20); }},
        // Found by the fuzzer: 39 bytes that Qt's reader took for a picture
        // of 132 megapixels, left uninitialised.
        HostilePicture{"bmp_header_of_no_known_size",
                       [] {
                           return QByteArray::fromHex("424d1a01000024000000000000008872ac25e011"
                                                      "01710100010040000000000c200000201002ac");
                       }},
        // Also the fuzzer's: 27 bytes taken for 2048 x 32768 pixels.
        HostilePicture{"bmp_shorter_than_its_header",
                       [] {
                           return QByteArray::fromHex("424d1a01000000000000000001000000000000"
                                                      "08008001000100f9");
                       }},
        HostilePicture{"bmp_run_length_codes_offset_past_the_end", [] {
                           // Codes read from after the palette instead.
                           QByteArray bytes = BmpWithEndlessCodes(4 << 20);
                           bytes.replace(10, 4, LittleEndian32(quint32(bytes.size()) + 1));
                           return bytes;
                       }}};
    return all;
}

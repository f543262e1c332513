// Files that would keep a reader busy far longer than their pixels justify
// are refused, and so are formats the program does not read, whatever
// plugins Qt has: the press ends in the invalid-picture error and the next
// good press draws.
#include "DecodeJpeg.h"
#include "PictureBounds.h"
#include "support/JpegWriter.h"
#include "support/Pictures.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtEndian>

#include <unistd.h>
#include <zlib.h>

namespace {

QByteArray BigEndian32(quint32 value)
{
    const quint32 stored = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 4);
}

QByteArray LittleEndian32(quint32 value)
{
    const quint32 stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 4);
}

QByteArray PngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return BigEndian32(quint32(data.size())) + typed +
           BigEndian32(quint32(
               crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// Raw deflate blocks of `size` zero bytes, ending on a byte boundary with
// no reference back: copies of them can follow one another in a stream.
QByteArray DeflatedZeros(qsizetype size)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray zeros(size, '\0');
    QByteArray out(qsizetype(deflateBound(&stream, uLong(size)) + 64), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
    stream.avail_in = uInt(zeros.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A zlib stream of `copies` times `blocks`, whose content is all zeros.
QByteArray ZlibStream(const QByteArray &blocks, qint64 zerosPerCopy, int copies)
{
    QByteArray stream("\x78\x01", 2);
    for (int i = 0; i < copies; ++i)
        stream += blocks;
    stream += QByteArray("\x03\x00", 2); // the last block, empty
    // Adler-32 of zeros: the sum stays 1, the sum of sums counts them.
    const qint64 count = zerosPerCopy * copies;
    return stream + BigEndian32(quint32((count % 65521) << 16 | 1));
}

QByteArray PngWithTexts(int texts)
{
    const QByteArray png = Encode(Blocks(), "PNG");
    // 8 MB of text, as much as libpng inflates for one chunk.
    const QByteArray text = ZlibStream(DeflatedZeros(8'000'000), 8'000'000, 1);
    QByteArray bytes = png.left(33); // signature and header
    for (int i = 0; i < texts; ++i)
        bytes += PngChunk("zTXt", QByteArray("Comment\0\0", 9) + text);
    return bytes + png.mid(33);
}

// A one-pixel picture whose image data goes on to inflate to 2 GB.
QByteArray PngWithEndlessImageData()
{
    const QByteArray header = BigEndian32(1) + BigEndian32(1) + QByteArray("\x08\0\0\0\0", 5);
    const QByteArray stream = ZlibStream(DeflatedZeros(8 << 20), 8 << 20, 256);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", stream) + PngChunk("IEND", {});
}

// A progressive file of 16 x 16 pixels declared 8192 x 8192, its last scan
// repeated: each copy is a few bytes, and a pass over 64 megapixels.
QByteArray JpegWithEndlessScans(int copies, J_COLOR_SPACE space = JCS_YCbCr)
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

QByteArray LittleEndian16(quint16 value)
{
    const quint16 stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), 2);
}

// A greyscale TIFF file of one JPEG-compressed strip, listed `listed`
// times over.
QByteArray TiffWithJpegStrip(const QByteArray &jpeg, quint16 side, quint32 listed = 1)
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

// A one-pixel run-length coded BMP and codes that move nowhere.
QByteArray BmpWithEndlessCodes(int codes, quint32 width = 1, quint32 height = 1)
{
    QByteArray rle;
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

struct Hostile
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Hostile &c, std::ostream *os) { *os << c.name; }
};

class HostilePicture : public Pictures, public testing::WithParamInterface<Hostile>
{};

// Unbounded, each of these keeps the press going for many seconds, or
// draws its picture after a long while; the ceiling is for a hang, far
// above what the refusal takes.
TEST_P(HostilePicture, IsRefusedWithinTheBound)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_LT(bytes.size(), 64 << 20);
    Write(bytes);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(PressForError(), kInvalid);
    EXPECT_LT(timer.elapsed(), 10'000);
    EXPECT_TRUE(AllWhite(Area()));
    ExpectAGoodPressDraws();
}

INSTANTIATE_TEST_SUITE_P(
    , HostilePicture,
    testing::Values(Hostile{"jpeg_scans_over_the_picture",
                            [] { return JpegWithEndlessScans(3000); }},
                    Hostile{"jpeg_more_scans_than_allowed",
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
                    Hostile{"png_compressed_texts", [] { return PngWithTexts(1000); }},
                    Hostile{"png_image_data_beyond_the_picture", PngWithEndlessImageData},
                    Hostile{"tiff_jpeg_strip_scans_over_the_picture",
                            [] {
                                // Under libtiff's own limit of a hundred.
                                return TiffWithJpegStrip(JpegWithEndlessScans(90, JCS_GRAYSCALE),
                                                         8192);
                            }},
                    Hostile{"tiff_jpeg_strip_listed_over_and_over",
                            [] {
                                // One strip, listed a million times.
                                QByteArray big = Encode(Smooth(1024, 1024), "JPEG", 100);
                                return TiffWithJpegStrip(big, 1024, 1 << 20);
                            }},
                    Hostile{"bmp_run_length_codes_that_draw_nothing",
                            [] { return BmpWithEndlessCodes(4 << 20); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Just inside each bound, a picture is drawn.
TEST_F(Pictures, PicturesWithinTheBoundsAreDrawn)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    QByteArray scans = WriteJpeg(Smooth(8, 8), {.progressive = true});
    const qsizetype last = scans.lastIndexOf("\xff\xda");
    const QByteArray scan = scans.mid(last, scans.size() - 2 - last);
    scans.chop(2);
    // Written with ten scans: up to the limit.
    for (int i = 10; i < framework::kMaxJpegScans; ++i)
        scans += scan;
    scans += QByteArray("\xff\xd9", 2);
    const Case cases[] = {
        {"jpeg_at_the_scan_limit", scans},
        {"png_with_texts", PngWithTexts(framework::kMaxCompressedPngChunks)},
        {"tiff_jpeg_strip_progressive",
         TiffWithJpegStrip(WriteJpeg(Smooth(64, 64).convertToFormat(QImage::Format_Grayscale8),
                                     {.space = JCS_GRAYSCALE, .progressive = true}),
                           64)},
        {"bmp_run_length_codes", BmpWithEndlessCodes(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        EXPECT_EQ(PressForError(), QString());
        EXPECT_FALSE(AllWhite(Area()));
    }
}

// Read from the header: sides of two thousand million pixels.
TEST_F(Pictures, HeadersOfHugeSidesAreRefusedBeforeTheirDataIsLookedAt)
{
    QByteArray png = PngWithTexts(0);
    // 16-bit RGBA: rows of sixteen thousand million bytes.
    png.replace(16, 10, BigEndian32(0x7fffffff) + BigEndian32(0x7fffffff) + "\x10\x06");
    for (const QByteArray &bytes : {BmpWithEndlessCodes(16, 0x7fffffff, 0x7ffffff0), png}) {
        Write(bytes);
        EXPECT_EQ(PressForError(), kInvalid);
    }
}

struct Foreign
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Foreign &c, std::ostream *os) { *os << c.name; }
};

class ForeignFormat : public Pictures, public testing::WithParamInterface<Foreign>
{};

// Qt reads each of these; the program does not.
TEST_P(ForeignFormat, IsRefusedThoughQtCouldReadIt)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_FALSE(QImage::fromData(bytes).isNull());
    Write(bytes);
    EXPECT_EQ(PressForError(), kInvalid);
    EXPECT_TRUE(AllWhite(Area()));
}

INSTANTIATE_TEST_SUITE_P(
    , ForeignFormat,
    testing::Values(Foreign{"svg",
                            [] {
                                return QByteArray(
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
                                    "height=\"6\"><rect width=\"8\" height=\"6\" "
                                    "fill=\"red\"/></svg>");
                            }},
                    Foreign{"ico", [] { return Encode(Blocks(), "ICO"); }},
                    Foreign{"ppm", [] { return Encode(Blocks(), "PPM"); }},
                    Foreign{"pgm", [] { return Encode(Blocks(), "PGM"); }},
                    Foreign{"xpm", [] { return Encode(Blocks(), "XPM"); }},
                    Foreign{"xbm", [] { return Encode(Blocks(), "XBM"); }},
                    Foreign{"wbmp", [] { return Encode(Blocks(), "WBMP"); }},
                    Foreign{"icns", [] { return Encode(Blocks(), "ICNS"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// libjpeg writes its warnings to the terminal unless told otherwise.
TEST_F(Pictures, DamagedJpegFilesPrintNothing)
{
    const QByteArray jpeg = Encode(Smooth(640, 480), "JPEG", 90);
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    // Cut short, and with a stretch of its data left out.
    for (const QByteArray &bytes :
         {jpeg.left(jpeg.size() / 2), jpeg.left(jpeg.size() / 2) + jpeg.mid(jpeg.size() * 3 / 4)}) {
        Write(bytes);
        PressForError();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(captured.seek(0));
    EXPECT_EQ(QString::fromLocal8Bit(captured.readAll()), QString());
}

} // namespace

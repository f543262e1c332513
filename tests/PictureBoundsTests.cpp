// SPDX-License-Identifier: MIT

// Files that would keep a reader busy far longer than their pixels justify
// are refused, and so are formats the program does not read, whatever
// plugins Qt has: loading them ends in the invalid-picture error.
#include "graphics/jpeg/DecodeJpeg.h"
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/JpegWriter.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtEndian>

#include <unistd.h>
#include <zlib.h>

namespace {

class Hostile : public Composition, public testing::WithParamInterface<HostilePicture>
{};

// Unbounded, each of these keeps a load going for many seconds, or draws
// its picture after a long while; the ceiling is for a hang, far above
// what the refusal or the drawing takes.
TEST_P(Hostile, EndsWithinTheBound)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_LT(bytes.size(), 64 << 20);
    Write(bytes);
    QElapsedTimer timer;
    timer.start();
    if (GetParam().drawn) {
        EXPECT_EQ(Compose(), QString());
        EXPECT_FALSE(AllWhite(Area()));
    } else {
        EXPECT_EQ(Compose(), kInvalid);
        EXPECT_TRUE(AllWhite(Area()));
    }
    EXPECT_LT(timer.elapsed(), 10'000);
}

INSTANTIATE_TEST_SUITE_P(, Hostile, testing::ValuesIn(HostilePictures()),
                         [](const auto &info) { return std::string(info.param.name); });

// Just inside each bound, a picture is drawn.
TEST_F(Composition, PicturesWithinTheBoundsAreDrawn)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"jpeg_at_the_scan_limit", JpegOfOrderedScans(Smooth(8, 8), framework::kMaxJpegScans)},
        {"png_with_texts", PngWithTexts(17)},
        {"tiff_jpeg_strip_progressive",
         TiffWithJpegStrip(WriteJpeg(Smooth(64, 64).convertToFormat(QImage::Format_Grayscale8),
                                     {.space = JCS_GRAYSCALE, .progressive = true}),
                           64)},
        {"bmp_run_length_codes", BmpWithEndlessCodes(2)},
        // Work before the first pixel, and framing, within their bounds.
        {"png_empty_deflate_blocks", GreyPixelPng(EmptyDynamicBlocks().repeated(500))},
        {"png_empty_chunks", GreyPixelPng({}, 60'000)},
        {"gif_clear_codes", GifPixelAfterClearCodes(60'000)},
        {"gif_empty_extensions", GifPixelAfterClearCodes(0, 60'000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        EXPECT_EQ(Compose(), QString());
        EXPECT_FALSE(AllWhite(Area()));
    }
}

// Read from the header: sides of two thousand million pixels.
TEST_F(Composition, HeadersOfHugeSidesAreRefusedBeforeTheirDataIsLookedAt)
{
    QByteArray png = PngWithTexts(0);
    // 16-bit RGBA: rows of sixteen thousand million bytes.
    png.replace(16, 10, BigEndian32(0x7fffffff) + BigEndian32(0x7fffffff) + "\x10\x06");
    for (const QByteArray &bytes : {BmpWithEndlessCodes(16, 0x7fffffff, 0x7ffffff0), png}) {
        Write(bytes);
        EXPECT_EQ(Compose(), kInvalid);
    }
}

struct Foreign
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Foreign &c, std::ostream *os) { *os << c.name; }
};

class ForeignFormat : public Composition, public testing::WithParamInterface<Foreign>
{};

// Qt reads each of these; the program does not.
TEST_P(ForeignFormat, IsRefusedThoughQtCouldReadIt)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_FALSE(QImage::fromData(bytes).isNull());
    Write(bytes);
    EXPECT_EQ(Compose(), kInvalid);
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
                    Foreign{"ppm", [] { return Encode(Blocks(), "PPM"); }},
                    Foreign{"pgm", [] { return Encode(Blocks(), "PGM"); }},
                    Foreign{"xpm", [] { return Encode(Blocks(), "XPM"); }},
                    Foreign{"xbm", [] { return Encode(Blocks(), "XBM"); }},
                    Foreign{"wbmp", [] { return Encode(Blocks(), "WBMP"); }},
                    Foreign{"icns", [] { return Encode(Blocks(), "ICNS"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// libjpeg writes its warnings to the terminal unless told otherwise.
TEST_F(Composition, DamagedJpegFilesPrintNothing)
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
        Compose();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(captured.seek(0));
    EXPECT_EQ(QString::fromLocal8Bit(captured.readAll()), QString());
}

} // namespace

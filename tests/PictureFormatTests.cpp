// SPDX-License-Identifier: MIT

// Every format in the table keeps the decoders' one contract: its own files
// and no other format's start as its row says, its decoder returns the
// canvas's layout, and what it cannot decode is refused as an invalid
// picture.
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureFormat.h"
#include "support/Encode.h"
#include "support/Fixtures.h"

#include <QPainter>

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Blocks over a transparent corner, so that the formats that keep alpha
// have some to keep.
QImage Translucent()
{
    QImage image = Blocks().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, image.width() / 2, image.height() / 2, QColor(200, 40, 90, 77));
    return image;
}

// A small file of each format; a format added to the table without one
// fails the tests below.
const std::map<std::string, QByteArray (*)()> kSamples{
    {"JPEG", [] { return Encode(Smooth(64, 48), "JPEG", 90); }},
    {"PNG", [] { return Encode(Translucent(), "PNG"); }},
    {"GIF", [] { return Fixture("blocks.gif"); }},
    {"BMP", [] { return Encode(Blocks(), "BMP"); }},
    {"TIFF", [] { return Encode(Translucent(), "TIFF"); }},
    {"WebP", [] { return Encode(Translucent(), "WEBP", 100); }},
    {"ICO", [] { return Encode(Translucent().scaled(32, 32), "ICO"); }},
};

QByteArray SampleOf(const framework::PictureFormat &format)
{
    const auto sample = kSamples.find(format.name);
    return sample == kSamples.end() ? QByteArray() : sample->second();
}

// What the canvas draws as it is: opaque RGB, or premultiplied ARGB with
// no colour above its alpha.
std::string LayoutFault(const QImage &image)
{
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        return "format " + std::to_string(image.format());
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int alpha = image.format() == QImage::Format_RGB32 ? 255 : qAlpha(p);
            if (qAlpha(p) != alpha || qRed(p) > alpha || qGreen(p) > alpha || qBlue(p) > alpha)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return {};
}

TEST(PictureFormats, EachTellsItsOwnSampleAndNoOther)
{
    for (const framework::PictureFormat &format : framework::PictureFormats()) {
        const QByteArray sample = SampleOf(format);
        ASSERT_FALSE(sample.isEmpty()) << "no sample of " << format.name;
        EXPECT_EQ(framework::FormatOf(sample), &format) << format.name;
        for (const framework::PictureFormat &other : framework::PictureFormats())
            EXPECT_TRUE(&other == &format || !other.starts(sample))
                << other.name << " takes " << format.name;
    }
}

TEST(PictureFormats, EachDecodesItsSampleIntoTheCanvasLayout)
{
    for (const framework::PictureFormat &format : framework::PictureFormats()) {
        const QImage image = format.decode(SampleOf(format));
        EXPECT_FALSE(image.isNull()) << format.name;
        EXPECT_EQ(LayoutFault(image), "") << format.name;
    }
}

// Cut short in its header, and with its first bytes alone.
TEST(PictureFormats, EachRefusesItsSampleCutShort)
{
    for (const framework::PictureFormat &format : framework::PictureFormats()) {
        const QByteArray sample = SampleOf(format);
        for (const qsizetype size : {qsizetype(12), qsizetype(24)}) {
            EXPECT_THROW(format.decode(sample.left(size)), EInvalidGraphic)
                << format.name << " of " << size << " bytes";
        }
    }
}

// The set is the program's own: these are refused whatever Qt could read.
TEST(PictureFormats, OtherFilesAreNoneOfThem)
{
    for (const QByteArray &bytes : {
             QByteArray(),
             QByteArray("B"),
             QByteArray("RIFF"),
             QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16),
             QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
             QByteArray("\0\0\2\0\1\0", 6), // a cursor
             QByteArray("\0\0\1\0\0\0", 6), // an icon directory of no image
             QByteArray("\xff", 1),
             QByteArray("GIF88a"),
         })
        EXPECT_EQ(framework::FormatOf(bytes), nullptr) << bytes.toHex().toStdString();
}

} // namespace

// SPDX-License-Identifier: MIT

// What readers return is drawn as other viewers draw it, and both drawings
// sample bilinearly whatever the picture's size.
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

#include <random>

namespace {

// Pixels of random colours: nearest sampling is tens of levels away from
// bilinear almost everywhere.
QImage Noise(int width, int height)
{
    std::mt19937 random(11);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xff000000 | (random() & 0xffffff));
    return image;
}

class AnySize : public Composition, public testing::WithParamInterface<QSize>
{};

// Cairo takes a map whose determinant is close to one for an unscaled one;
// each of these is drawn into a rectangle of nearly its pixel count.
TEST_P(AnySize, IsDrawnBilinearly)
{
    const QImage picture = Noise(GetParam().width(), GetParam().height());
    Write(Encode(picture, "PNG"));
    ASSERT_EQ(Compose(), QString());
    const reference::Deviation d = reference::Compare(Area(), picture);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);
}

INSTANTIATE_TEST_SUITE_P(, AnySize,
                         testing::Values(QSize(340, 238), // the area's size: 1:1
                                         QSize(238, 340), // a portrait into the area
                                         QSize(341, 237), // a crop a pixel off
                                         QSize(215, 94),  // into the half-size 170 x 119
                                         QSize(339, 239),
                                         // Sides Cairo samples in pieces.
                                         QSize(20000, 3), QSize(3, 20000), QSize(65535, 2)),
                         [](const auto &info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// LZW codes of width three for a picture of a four-colour palette: each
// index follows a clear code, so the table never grows.
QByteArray GifCodes(const QList<int> &indices)
{
    QList<int> codes;
    for (const int index : indices)
        codes << 4 << index;
    codes << 5; // end of information
    QByteArray packed;
    quint32 bits = 0;
    int count = 0;
    for (const int code : codes) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            packed += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        packed += char(bits & 0xff);
    return packed;
}

// A GIF whose one frame, of `colour`, covers only the top-left `frame` of
// its screen. It has no global palette: the frame's own has black first.
QByteArray GifOfAFrameSmallerThanItsScreen(QSize screen, QSize frame, QRgb colour)
{
    QByteArray gif("GIF89a", 6);
    gif += LittleEndian16(quint16(screen.width())) + LittleEndian16(quint16(screen.height()));
    gif += QByteArray("\0\0\0", 3);
    gif += QByteArray("\x2c\0\0\0\0", 5);
    gif += LittleEndian16(quint16(frame.width())) + LittleEndian16(quint16(frame.height()));
    gif += QByteArray("\x81\0\0\0", 4); // a palette of four colours, black first
    gif += char(qRed(colour));
    gif += char(qGreen(colour));
    gif += char(qBlue(colour));
    gif += QByteArray(6, '\x40');
    gif += '\x02'; // LZW of two bits
    const QByteArray codes = GifCodes(QList<int>(frame.width() * frame.height(), 1));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    return gif + QByteArray("\0;", 2);
}

// Qt's reader leaves the rest of the screen transparent black in an RGB32
// picture. It is drawn black, as other viewers draw the palette's first
// colour there: the format is opaque.
TEST_F(Composition, AGifFrameSmallerThanItsScreenIsDrawnOverBlack)
{
    const QRgb red = qRgb(220, 30, 20);
    Write(GifOfAFrameSmallerThanItsScreen({32, 32}, {16, 8}, red));
    ASSERT_EQ(Compose(), QString());
    QImage expected(32, 32, QImage::Format_RGB32);
    expected.fill(Qt::black);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            expected.setPixel(x, y, red);
    const reference::Deviation d = reference::Compare(Area(), expected);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);
}

// An uncompressed 8-bit RGBA TIFF of `stored`'s bytes as they are, its
// alpha marked as associated (premultiplied).
QByteArray TiffWithAssociatedAlpha(const QImage &stored)
{
    const auto entry = [](quint16 tag, quint16 type, quint32 count, quint32 value) {
        return LittleEndian16(tag) + LittleEndian16(type) + LittleEndian32(count) +
               (type == 3 && count == 1 ? LittleEndian16(quint16(value)) + LittleEndian16(0)
                                        : LittleEndian32(value));
    };
    const quint16 entries = 11;
    const quint32 bits = 8 + 2 + entries * 12 + 4;
    const quint32 strip = bits + 8;
    const quint32 width = quint32(stored.width()), height = quint32(stored.height());
    QByteArray pixels;
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb c = stored.pixel(x, y);
            pixels += char(qRed(c));
            pixels += char(qGreen(c));
            pixels += char(qBlue(c));
            pixels += char(qAlpha(c));
        }
    return QByteArray("II*\0", 4) + LittleEndian32(8) + LittleEndian16(entries) +
           entry(256, 3, 1, width) + entry(257, 3, 1, height) + entry(258, 3, 4, bits) +
           entry(259, 3, 1, 1) /* none */ + entry(262, 3, 1, 2) /* RGB */ +
           entry(273, 4, 1, strip) + entry(277, 3, 1, 4) + entry(278, 3, 1, height) +
           entry(279, 4, 1, quint32(pixels.size())) + entry(284, 3, 1, 1) +
           entry(338, 3, 1, 1) /* associated alpha */ + LittleEndian32(0) + LittleEndian16(8) +
           LittleEndian16(8) + LittleEndian16(8) + LittleEndian16(8) + pixels;
}

// Colour above alpha is no valid premultiplied pixel. The picture's left
// half is transparent but for such colour, its right half opaque black; the
// half-size drawing puts the left half over the black of the first one,
// which must stay black rather than gain the colour as light.
TEST_F(Composition, PremultipliedColourAboveItsAlphaAddsNoLight)
{
    QImage stored(8, 6, QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            stored.setPixel(x, y, x < 4 ? qRgba(200, 200, 200, 0) : qRgba(0, 0, 0, 255));
    Write(TiffWithAssociatedAlpha(stored));
    ASSERT_EQ(Compose(), QString());
    EXPECT_TRUE(AllOf(Area(), QRect(0, 0, 140, 100), 0xffffffff));
    EXPECT_TRUE(AllOf(Area(), QRect(200, 10, 140, 100), 0xff000000));
    for (const QPoint p : {QPoint(205, 125), QPoint(200, 200), QPoint(240, 230)})
        EXPECT_LE(qGray(Area().pixel(p)), 1) << p.x() << ", " << p.y();
}

} // namespace

// SPDX-License-Identifier: MIT

// Icons are drawn by their largest image as its own header gives it,
// whether stored as PNG or as a bitmap with its AND mask.
#include "graphics/decoders/DecodeIco.h"
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

#include <QList>

#include <functional>

namespace {

QImage Filled(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

using Masked = std::function<bool(int x, int y)>;

// An icon's bitmap of `image` at `bits` a pixel (a palette of its colours
// below 16), of twice its height, bottom-up, then its AND mask, set where
// `masked` says. A 32-bit image keeps its alpha. (Qt's icon writer leaves
// some of its bytes uninitialised.)
QByteArray BitmapEntry(const QImage &image, int bits = 32, const Masked &masked = {})
{
    QList<QRgb> colours;
    if (bits <= 8) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!colours.contains(image.pixel(x, y)))
                    colours.append(image.pixel(x, y));
        colours.resize(1 << bits, 0);
    }
    QByteArray entry = LittleEndian32(40) + LittleEndian32(quint32(image.width())) +
                       LittleEndian32(quint32(image.height() * 2)) + LittleEndian16(1) +
                       LittleEndian16(quint16(bits)) + QByteArray(24, '\0');
    for (const QRgb c : colours)
        entry += LittleEndian32(c & 0xffffff);
    const auto rows = [&](int depth, const std::function<quint32(int, int)> &value) {
        for (int y = image.height() - 1; y >= 0; --y) {
            QByteArray row;
            quint32 pending = 0;
            int count = 0;
            for (int x = 0; x < image.width(); ++x) {
                const quint32 v = value(x, y);
                if (depth >= 8) {
                    for (int i = 0; i < depth / 8; ++i)
                        row += char(v >> (8 * i));
                    continue;
                }
                pending = pending << depth | v;
                count += depth;
                if (count == 8) {
                    row += char(pending);
                    pending = 0;
                    count = 0;
                }
            }
            if (count > 0)
                row += char(pending << (8 - count));
            while (row.size() % 4)
                row += '\0';
            entry += row;
        }
    };
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    rows(bits, [&](int x, int y) {
        const QRgb c = argb.pixel(x, y);
        if (bits == 16)
            return quint32(qRed(c) >> 3 << 10 | qGreen(c) >> 3 << 5 | qBlue(c) >> 3);
        return bits <= 8 ? quint32(colours.indexOf(image.pixel(x, y))) : c;
    });
    rows(1, [&](int x, int y) { return masked && masked(x, y) ? 1u : 0u; });
    return entry;
}

struct Image
{
    int side;
    QByteArray data;
    // What the directory says of it: its bits a pixel and colour count.
    int bits = 32;
    int colours = 0;
};

QByteArray Icon(const QList<Image> &images)
{
    QByteArray directory = QByteArray("\0\0\1\0", 4) + LittleEndian16(quint16(images.size()));
    QByteArray data;
    quint32 offset = quint32(6 + 16 * images.size());
    for (const Image &image : images) {
        directory += char(image.side % 256);
        directory += char(image.side % 256);
        directory += char(image.colours);
        directory += '\0';
        directory += LittleEndian16(1) + LittleEndian16(quint16(image.bits));
        directory += LittleEndian32(quint32(image.data.size())) + LittleEndian32(offset);
        offset += quint32(image.data.size());
        data += image.data;
    }
    return directory + data;
}

struct Case
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

class IconFile : public Composition, public testing::WithParamInterface<Case>
{};

// Each icon's largest image is red, the others green and blue.
TEST_P(IconFile, IsDrawnByItsLargestImage)
{
    Write(GetParam().bytes());
    ASSERT_EQ(Compose(), QString());
    EXPECT_TRUE(AllOf(Area(), Area().rect(), qRgb(220, 30, 20)));
}

const QRgb kRed = qRgb(220, 30, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(20, 40, 220);

INSTANTIATE_TEST_SUITE_P(
    , IconFile,
    testing::Values(Case{"largest_stored_as_png",
                         [] {
                             return Icon({{16, BitmapEntry(Filled(16, kGreen))},
                                          {48, Encode(Filled(48, kRed), "PNG")},
                                          {32, BitmapEntry(Filled(32, kBlue))}});
                         }},
                    Case{"largest_a_bitmap",
                         [] {
                             return Icon({{16, Encode(Filled(16, kGreen), "PNG")},
                                          {32, BitmapEntry(Filled(32, kBlue))},
                                          {64, BitmapEntry(Filled(64, kRed))}});
                         }},
                    Case{"of_256_pixels_stored_as_a_side_of_0",
                         [] {
                             return Icon({{48, BitmapEntry(Filled(48, kGreen))},
                                          {256, Encode(Filled(256, kRed), "PNG")}});
                         }},
                    // As a GUI toolkit's shell icon has them: the directory gives no bit
                    // count for either, and a colour count of 16 for the first.
                    Case{"of_256_colours_where_the_directory_gives_no_bits",
                         [] {
                             return Icon({{32, BitmapEntry(Filled(32, kGreen), 4), 0, 16},
                                          {32, BitmapEntry(Filled(32, kRed), 8), 0, 0}});
                         }},
                    // The directory's sizes and bits are not what the images hold.
                    Case{"judged_by_its_own_header",
                         [] {
                             return Icon({{48, BitmapEntry(Filled(16, kGreen), 32), 32},
                                          {16, BitmapEntry(Filled(32, kRed), 4), 4},
                                          {32, BitmapEntry(Filled(32, kBlue), 1), 1}});
                         }},
                    Case{"written_by_qt", [] { return Encode(Filled(24, kRed), "ICO"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// The left half of each image masked: transparent there, its colour
// elsewhere, at every depth (a 24-bit image's mask was once ignored).
TEST(IconMask, MakesItsPixelsTransparentAtEveryDepth)
{
    const Masked leftHalf = [](int x, int) { return x < 8; };
    // Of five bits a channel as well.
    const QRgb red = qRgb(255, 0, 0);
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        QImage picture = Filled(16, red);
        // A 32-bit image of no alpha of its own, as old tools wrote them.
        if (bits == 32) {
            picture = QImage(16, 16, QImage::Format_ARGB32);
            picture.fill(qRgba(255, 0, 0, 0));
        }
        const QImage image =
            framework::DecodeIco(Icon({{16, BitmapEntry(picture, bits, leftHalf), bits}}));
        ASSERT_EQ(image.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(image.pixel(x, y), x < 8 ? 0u : red) << x << "," << y;
    }
}

// A 32-bit image of its own alpha is drawn by that alone, as Windows and
// ImageMagick draw it: its mask is not applied.
TEST(IconMask, IsLeftOutWhereA32BitImageHasAlpha)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, y < 8 ? qRgba(220, 30, 20, 255) : qRgba(220, 30, 20, 0));
    const QImage image = framework::DecodeIco(
        Icon({{16, BitmapEntry(picture, 32, [](int x, int) { return x < 8; })}}));
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixel(2, 2), kRed);
    EXPECT_EQ(image.pixel(12, 2), kRed);
    EXPECT_EQ(image.pixel(2, 12), 0u);
    EXPECT_EQ(image.pixel(12, 12), 0u);
}

// Whatever a bitmap's header says of its compression, an icon's bitmap is
// uncompressed, as Windows and ImageMagick read it.
TEST(IconBitmap, IsReadUncompressedWhateverItsHeaderSays)
{
    QByteArray entry = BitmapEntry(Filled(16, kRed), 4);
    entry.replace(16, 4, LittleEndian32(56832));
    const QImage image = framework::DecodeIco(Icon({{16, entry, 4}}));
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_TRUE(AllOf(image, image.rect(), kRed));
}

// A directory that points past the file, a bitmap without its mask or of a
// header of no known size, a PNG image of impossible sides, and a cursor,
// which is no picture.
TEST_F(Composition, BrokenIconsAndCursorsAreRefused)
{
    QByteArray pastTheEnd = Icon({{16, Encode(Filled(16, kRed), "PNG")}});
    pastTheEnd.replace(6 + 12, 4, LittleEndian32(quint32(pastTheEnd.size())));
    const QByteArray withoutMask = Icon({{16, BitmapEntry(Filled(16, kRed), 8).chopped(64)}});
    QByteArray unknownHeader = Icon({{16, BitmapEntry(Filled(16, kRed), 8)}});
    unknownHeader.replace(22, 4, LittleEndian32(44));
    QByteArray cursor = Icon({{16, Encode(Filled(16, kRed), "PNG")}});
    cursor[2] = 2;
    // A PNG image whose header gives sides beyond PNG's 2^31 - 1, as the
    // fuzzer found: their product is more than 64 bits hold.
    QByteArray hugePng = Icon({{16, Encode(Filled(16, kRed), "PNG")}});
    hugePng.replace(22 + 16, 8, BigEndian32(3640591104u) + BigEndian32(3774808116u));
    for (const QByteArray &bytes : {pastTheEnd, withoutMask, unknownHeader, cursor, hugePng}) {
        Write(bytes);
        EXPECT_EQ(Compose(), kInvalid);
    }
}

} // namespace

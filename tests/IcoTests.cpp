// SPDX-License-Identifier: MIT

// Icons are drawn by their largest image, whether stored as PNG or as a
// bitmap.
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

namespace {

QImage Filled(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An icon's bitmap of `image`: a 32-bit DIB of twice its height, bottom-up,
// then its AND mask, all clear. (Qt's icon writer leaves some of its bytes
// uninitialised.)
QByteArray BitmapEntry(const QImage &image)
{
    const int maskRow = (image.width() + 31) / 32 * 4;
    QByteArray entry = LittleEndian32(40) + LittleEndian32(quint32(image.width())) +
                       LittleEndian32(quint32(image.height() * 2)) + LittleEndian16(1) +
                       LittleEndian16(32) + QByteArray(24, '\0');
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            entry += LittleEndian32(image.pixel(x, y) | 0xff000000);
    return entry + QByteArray(maskRow * image.height(), '\0');
}

struct Image
{
    int side;
    QByteArray data;
};

QByteArray Icon(const QList<Image> &images)
{
    QByteArray directory = QByteArray("\0\0\1\0", 4) + LittleEndian16(quint16(images.size()));
    QByteArray data;
    quint32 offset = quint32(6 + 16 * images.size());
    for (const Image &image : images) {
        directory += char(image.side % 256);
        directory += char(image.side % 256);
        directory += QByteArray("\0\0\1\0\x20\0", 6); // planes 1, 32 bits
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
                    Case{"written_by_qt", [] { return Encode(Filled(24, kRed), "ICO"); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A directory that points past the file, and a cursor, which is no picture.
TEST_F(Composition, BrokenIconsAndCursorsAreRefused)
{
    QByteArray pastTheEnd = Icon({{16, Encode(Filled(16, kRed), "PNG")}});
    pastTheEnd.replace(6 + 12, 4, LittleEndian32(quint32(pastTheEnd.size())));
    QByteArray cursor = Icon({{16, Encode(Filled(16, kRed), "PNG")}});
    cursor[2] = 2;
    for (const QByteArray &bytes : {pastTheEnd, cursor}) {
        Write(bytes);
        EXPECT_EQ(Compose(), kInvalid);
    }
}

} // namespace

// SPDX-License-Identifier: MIT

// BMP files whose header carries its own bit masks, which Qt's reader
// refuses and other viewers draw.
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

#include <bit>

namespace {

struct Masks
{
    quint32 red, green, blue, alpha;
};

// `picture` as an uncompressed BMP of a `header`-byte header carrying
// `masks` (the alpha mask only in a 56-byte one), `bits` a pixel, bottom-up.
QByteArray BmpWithMaskHeader(const QImage &picture, int header, int bits, Masks masks,
                             int alpha = 255)
{
    const auto pack = [&](QRgb c) {
        const auto place = [](int level, quint32 mask) {
            const int shift = std::countr_zero(mask);
            return quint32((level * (mask >> shift) + 127) / 255) << shift;
        };
        return place(qRed(c), masks.red) | place(qGreen(c), masks.green) |
               place(qBlue(c), masks.blue) | (masks.alpha ? place(alpha, masks.alpha) : 0);
    };
    QByteArray pixels;
    for (int y = picture.height() - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < picture.width(); ++x) {
            const quint32 p = pack(picture.pixel(x, y));
            row += bits == 32 ? LittleEndian32(p) : LittleEndian16(quint16(p));
        }
        while (row.size() % 4)
            row += '\0';
        pixels += row;
    }
    QByteArray info = LittleEndian32(quint32(header)) + LittleEndian32(quint32(picture.width())) +
                      LittleEndian32(quint32(picture.height())) + LittleEndian16(1) +
                      LittleEndian16(quint16(bits)) + LittleEndian32(3) /* bit fields */ +
                      LittleEndian32(quint32(pixels.size())) + LittleEndian32(2835) +
                      LittleEndian32(2835) + LittleEndian32(0) + LittleEndian32(0) +
                      LittleEndian32(masks.red) + LittleEndian32(masks.green) +
                      LittleEndian32(masks.blue);
    if (header == 56)
        info += LittleEndian32(masks.alpha);
    const quint32 offset = quint32(14 + info.size());
    return QByteArray("BM", 2) + LittleEndian32(offset + quint32(pixels.size())) +
           LittleEndian32(0) + LittleEndian32(offset) + info + pixels;
}

struct Case
{
    const char *name;
    int header;
    int bits;
    Masks masks;
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

class MaskHeader : public Composition, public testing::WithParamInterface<Case>
{};

TEST_P(MaskHeader, IsDrawnByItsMasks)
{
    const Case &c = GetParam();
    Write(BmpWithMaskHeader(Blocks(), c.header, c.bits, c.masks));
    ASSERT_EQ(Compose(), QString());
    const reference::Deviation d = reference::Compare(Area(), Blocks());
    // Five bits a channel round each level by up to four.
    EXPECT_LE(d.flat, c.bits == 16 ? 5 : 1);
    EXPECT_LE(d.other, c.bits == 16 ? 8 : 4);
}

INSTANTIATE_TEST_SUITE_P(
    , MaskHeader,
    testing::Values(Case{"argb_56", 56, 32, {0xff0000, 0xff00, 0xff, 0xff000000}},
                    Case{"xrgb_56", 56, 32, {0xff0000, 0xff00, 0xff, 0}},
                    Case{"bgr_masks_52", 52, 32, {0xff00, 0xff0000, 0xff000000, 0}},
                    Case{"rgb565_56", 56, 16, {0xf800, 0x7e0, 0x1f, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// The alpha mask is applied: a picture of no alpha leaves the area white.
TEST_F(Composition, ABmpAlphaMaskIsItsTransparency)
{
    Write(BmpWithMaskHeader(Blocks(), 56, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, 0));
    ASSERT_EQ(Compose(), QString());
    EXPECT_TRUE(AllWhite(Area()));
}

// The pixels its codes skip are the first colour, as Pillow draws them, and
// never uninitialised memory (which valgrind's run of this test sees).
TEST_F(Composition, ARunLengthBmpDrawsTheSkippedPixelsInItsFirstColour)
{
    Write(BmpWithEndlessCodes(2, 64, 64));
    ASSERT_EQ(Compose(), QString());
    EXPECT_TRUE(AllOf(Area(), Area().rect(), qRgb(255, 0, 0)));
}

} // namespace

// SPDX-License-Identifier: MIT

// BMP files of every header, depth and coding the decoder takes, drawn as
// their pixels say; the broken ones refused; nothing left undrawn.
#include "graphics/decoders/DecodeBmp.h"
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

#include <QList>

#include <bit>
#include <malloc.h>

namespace {

struct Masks
{
    quint32 red, green, blue, alpha;
};

enum Compression : quint32
{
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// How a file is laid out: its header's size, bits a pixel and coding, and
// for bit fields where the masks go (in a header of 52 bytes or more, or
// after it).
struct Layout
{
    int header = 40;
    int bits = 24;
    quint32 compression = kRgb;
    Masks masks{};
    bool topDown = false;
    int alpha = 255; // the alpha of every pixel, where there are masks for it
};

QList<QRgb> ColoursOf(const QImage &picture)
{
    QList<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!colours.contains(picture.pixel(x, y)))
                colours.append(picture.pixel(x, y));
    return colours;
}

QByteArray InfoHeader(int header, quint32 width, qint32 height, int bits, quint32 compression,
                      quint32 colours, const Masks &masks)
{
    if (header == 12)
        return LittleEndian32(12) + LittleEndian16(quint16(width)) +
               LittleEndian16(quint16(height)) + LittleEndian16(1) + LittleEndian16(quint16(bits));
    QByteArray info = LittleEndian32(quint32(header)) + LittleEndian32(width) +
                      LittleEndian32(quint32(height)) + LittleEndian16(1) +
                      LittleEndian16(quint16(bits)) + LittleEndian32(compression) +
                      LittleEndian32(0) + LittleEndian32(2835) + LittleEndian32(2835) +
                      LittleEndian32(colours) + LittleEndian32(0);
    if (header == 52 || header == 56 || header >= 108)
        info += LittleEndian32(masks.red) + LittleEndian32(masks.green) +
                LittleEndian32(masks.blue) + LittleEndian32(masks.alpha);
    info = info.left(header);
    return info + QByteArray(header - info.size(), '\0');
}

// A BMP file of the pixel data `pixels` after `info` and `table`.
QByteArray BmpFile(const QByteArray &info, const QByteArray &table, const QByteArray &pixels)
{
    const quint32 offset = quint32(14 + info.size() + table.size());
    return QByteArray("BM", 2) + LittleEndian32(offset + quint32(pixels.size())) +
           LittleEndian32(0) + LittleEndian32(offset) + info + table + pixels;
}

QByteArray Palette(const QList<QRgb> &colours, int entry)
{
    QByteArray table;
    for (const QRgb c : colours) {
        table += char(qBlue(c));
        table += char(qGreen(c));
        table += char(qRed(c));
        if (entry == 4)
            table += '\0';
    }
    return table;
}

// `picture` in the layout; the palette of a file of 8 bits or fewer holds
// just the picture's colours, however many its bits would allow.
QByteArray Bmp(const QImage &picture, const Layout &layout)
{
    const QList<QRgb> colours = ColoursOf(picture);
    const bool indexed = layout.bits <= 8;
    const auto place = [](int level, quint32 mask) {
        if (mask == 0)
            return quint32(0);
        const int shift = std::countr_zero(mask);
        return quint32((level * (mask >> shift) + 127) / 255) << shift;
    };
    QByteArray pixels;
    for (int i = 0; i < picture.height(); ++i) {
        const int y = layout.topDown ? i : picture.height() - 1 - i;
        QByteArray row;
        quint32 bits = 0;
        int count = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (indexed) {
                bits = bits << layout.bits | quint32(colours.indexOf(c));
                count += layout.bits;
                if (count == 8) {
                    row += char(bits);
                    bits = 0;
                    count = 0;
                }
            } else if (layout.bits == 24) {
                row += char(qBlue(c));
                row += char(qGreen(c));
                row += char(qRed(c));
            } else {
                const Masks &m = layout.masks;
                const quint32 p = place(qRed(c), m.red) | place(qGreen(c), m.green) |
                                  place(qBlue(c), m.blue) | place(layout.alpha, m.alpha);
                row += layout.bits == 32 ? LittleEndian32(p) : LittleEndian16(quint16(p));
            }
        }
        if (count > 0)
            row += char(bits << (8 - count));
        while (row.size() % 4)
            row += '\0';
        pixels += row;
    }
    const qint32 height = layout.topDown ? -picture.height() : picture.height();
    QByteArray info =
        InfoHeader(layout.header, quint32(picture.width()), height, layout.bits, layout.compression,
                   indexed ? quint32(colours.size()) : 0, layout.masks);
    QByteArray after;
    if (layout.header < 52 && layout.compression == kBitFields)
        after = LittleEndian32(layout.masks.red) + LittleEndian32(layout.masks.green) +
                LittleEndian32(layout.masks.blue);
    if (layout.header < 52 && layout.compression == kAlphaBitFields)
        after = LittleEndian32(layout.masks.red) + LittleEndian32(layout.masks.green) +
                LittleEndian32(layout.masks.blue) + LittleEndian32(layout.masks.alpha);
    // The headers of 12 and 16 bytes give no count: their palette is full.
    QList<QRgb> table = colours;
    if (layout.header <= 16)
        table.resize(1 << layout.bits, 0);
    if (indexed)
        after = Palette(table, layout.header == 12 ? 3 : 4);
    return BmpFile(info, after, pixels);
}

// Two colours, for a picture of one bit a pixel.
QImage TwoColours()
{
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, (x / 2 + y / 2) % 2 ? qRgb(230, 40, 30) : qRgb(20, 60, 200));
    return image;
}

constexpr Masks kXrgb{0xff0000, 0xff00, 0xff, 0}, kArgb{0xff0000, 0xff00, 0xff, 0xff000000},
    kRgb565{0xf800, 0x7e0, 0x1f, 0}, kRgb555{0x7c00, 0x3e0, 0x1f, 0};

struct Case
{
    const char *name;
    Layout layout;
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

class BmpLayout : public Composition, public testing::WithParamInterface<Case>
{};

TEST_P(BmpLayout, IsDrawnByItsPixels)
{
    const Layout &layout = GetParam().layout;
    const QImage picture = layout.bits == 1 ? TwoColours() : Blocks();
    Write(Bmp(picture, layout));
    ASSERT_EQ(Compose(), QString());
    const reference::Deviation d = reference::Compare(Area(), picture);
    // Five bits a channel round each level by up to four.
    const bool fiveBits = layout.bits == 16;
    EXPECT_LE(d.flat, fiveBits ? 5 : 1);
    EXPECT_LE(d.other, fiveBits ? 8 : 4);
}

INSTANTIATE_TEST_SUITE_P(
    , BmpLayout,
    testing::Values(
        Case{"core_12_8_bits", {.header = 12, .bits = 8}},
        Case{"core_12_24_bits", {.header = 12, .bits = 24}},
        Case{"os2_16_4_bits", {.header = 16, .bits = 4}},
        Case{"os2_16_24_bits_top_down", {.header = 16, .bits = 24, .topDown = true}},
        Case{"os2_64_8_bits", {.header = 64, .bits = 8}}, Case{"info_40_1_bit", {.bits = 1}},
        Case{"info_40_4_bits_top_down", {.bits = 4, .topDown = true}},
        Case{"info_40_8_bits", {.bits = 8}},
        Case{"info_40_16_bits", {.bits = 16, .masks = kRgb555}},
        Case{"info_40_24_bits_top_down", {.bits = 24, .topDown = true}},
        Case{"info_40_32_bits", {.bits = 32, .masks = kXrgb}},
        Case{"info_40_rgb565_fields", {.bits = 16, .compression = kBitFields, .masks = kRgb565}},
        Case{"info_40_argb_alpha_fields",
             {.bits = 32, .compression = kAlphaBitFields, .masks = kArgb}},
        Case{"masks_52_bgr",
             {.header = 52,
              .bits = 32,
              .compression = kBitFields,
              .masks = {0xff00, 0xff0000, 0xff000000, 0}}},
        Case{"masks_56_argb",
             {.header = 56, .bits = 32, .compression = kBitFields, .masks = kArgb}},
        Case{"masks_56_rgb565_top_down",
             {.header = 56,
              .bits = 16,
              .compression = kBitFields,
              .masks = kRgb565,
              .topDown = true}},
        Case{"v4_108_argb", {.header = 108, .bits = 32, .compression = kBitFields, .masks = kArgb}},
        Case{"v5_124_8_bits_top_down", {.header = 124, .bits = 8, .topDown = true}},
        Case{"v5_124_argb_uncompressed", {.header = 124, .bits = 32, .masks = kArgb}}),
    [](const auto &info) { return std::string(info.param.name); });

QImage Decoded(const QByteArray &bytes)
{
    return framework::DecodeBmp(bytes);
}

// Alpha where the file has it as Qt's reader took it: bit fields with an
// alpha mask, and uncompressed 32 bits whose header's alpha mask is the top
// byte; a 40-byte header's fourth byte is no alpha.
TEST(BmpAlpha, IsTakenWhereTheHeaderSaysSo)
{
    struct Alpha
    {
        const char *name;
        Layout layout;
        bool transparent;
    };
    const Alpha cases[] = {
        {"masks_56", {.header = 56, .bits = 32, .compression = kBitFields, .masks = kArgb}, true},
        {"alpha_fields_40",
         {.bits = 32, .compression = kAlphaBitFields, .masks = kArgb, .alpha = 0},
         true},
        {"v5_argb_uncompressed", {.header = 124, .bits = 32, .masks = kArgb}, true},
        {"v5_rgb_fields_only",
         {.header = 124, .bits = 32, .compression = kBitFields, .masks = kXrgb},
         false},
        {"info_40_fourth_byte", {.bits = 32, .masks = kArgb}, false},
    };
    for (const Alpha &c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = c.layout;
        layout.alpha = 0;
        const QImage image = Decoded(Bmp(Blocks(), layout));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(0, 0), c.transparent ? 0u : Blocks().pixel(0, 0));
    }
    // Half alpha, premultiplied as the canvas takes it.
    const QImage half = Decoded(
        Bmp(Blocks(),
            {.header = 56, .bits = 32, .compression = kBitFields, .masks = kArgb, .alpha = 128}));
    EXPECT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(half.pixel(0, 0), qPremultiply(qRgba(0xe0, 0x30, 0x20, 128)));
}

// Indices past a palette shorter than the bits allow are transparent, as
// Qt's reader drew them; the others are the palette's colours.
TEST(BmpPalette, ShorterThanItsBitsLeavesTheIndicesPastItTransparent)
{
    const QRgb red = qRgb(230, 40, 30), blue = qRgb(20, 60, 200);
    // One row of 8 bits: indices 0, 1, 2 and 200, of a palette of two.
    const QByteArray bytes = BmpFile(InfoHeader(40, 4, 1, 8, kRgb, 2, {}), Palette({red, blue}, 4),
                                     QByteArray("\0\1\2\xc8", 4));
    const QImage image = Decoded(bytes);
    ASSERT_EQ(image.size(), QSize(4, 1));
    EXPECT_EQ(image.pixel(0, 0), red);
    EXPECT_EQ(image.pixel(1, 0), blue);
    EXPECT_EQ(image.pixel(2, 0), 0u);
    EXPECT_EQ(image.pixel(3, 0), 0u);
}

// 256 colours, each index its own: index i is (i, 255 - i, 40).
QByteArray FullPalette()
{
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, 40));
    return Palette(colours, 4);
}

QRgb Index(int i)
{
    return qRgb(i, 255 - i, 40);
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values)
        bytes += char(v);
    return bytes;
}

QByteArray RunLength(int bits, int width, int height, const QByteArray &codes)
{
    return BmpFile(InfoHeader(40, quint32(width), height, bits, bits == 8 ? kRle8 : kRle4,
                              bits == 8 ? 256 : 16, {}),
                   bits == 8 ? FullPalette() : FullPalette().left(64), codes);
}

// The codes of each kind, with what they draw; the rest is the first
// colour, as Pillow draws it. Stored rows go bottom-up, or top-down where
// the height is negative.
TEST(BmpRunLength, CodesDrawTheirPixelsAndLeaveTheRestTheFirstColour)
{
    // Rows of 6: a run of 3 of index 5, 3 indices as they are (padded to
    // an even count), the end of the row; a delta of 2 across and 1 down,
    // a run of 9 of index 7 cut at the row's end; the end of the picture,
    // before the last row.
    const QByteArray codes8 = Bytes({3, 5, 0, 3, 10, 11, 12, 0, 0, 0, 0, 2, 2, 1, 9, 7, 0, 1});
    const int e = 0; // the first colour
    const int expected8[4][6] = {
        {5, 5, 5, 10, 11, 12}, {e, e, e, e, e, e}, {e, e, 7, 7, 7, 7}, {e, e, e, e, e, e}};
    // Four bits: runs alternate the two indices of their byte, indices as
    // they are go two a byte.
    const QByteArray codes4 = Bytes({5, 0x12, 0, 3, 0x34, 0x50, 0, 1});
    const int expected4[4][8] = {{1, 2, 1, 2, 1, 3, 4, 5},
                                 {e, e, e, e, e, e, e, e},
                                 {e, e, e, e, e, e, e, e},
                                 {e, e, e, e, e, e, e, e}};
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const QImage eight = Decoded(RunLength(8, 6, topDown ? -4 : 4, codes8));
        const QImage four = Decoded(RunLength(4, 8, topDown ? -4 : 4, codes4));
        ASSERT_EQ(eight.size(), QSize(6, 4));
        ASSERT_EQ(four.size(), QSize(8, 4));
        for (int stored = 0; stored < 4; ++stored) {
            const int y = topDown ? stored : 3 - stored;
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(eight.pixel(x, y), Index(expected8[stored][x])) << x << "," << y;
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(four.pixel(x, y), Index(expected4[stored][x])) << x << "," << y;
        }
    }
}

// Codes that end at once leave every pixel to the first colour, top-down
// as bottom-up: what is drawn is the same whatever the heap held before
// (Qt's reader left a top-down picture's pixels as the heap had them).
TEST_F(Composition, ARunLengthBmpWhoseCodesEndAtOnceDrawsTheFirstColourWhateverTheHeapHeld)
{
    for (const int height : {64, -64}) {
        SCOPED_TRACE(height);
        Write(RunLength(8, 64, height, QByteArray("\0\1", 2)));
        std::vector<QImage> drawn;
        for (const int perturb : {85, 170}) {
            mallopt(M_PERTURB, perturb);
            const QString error = Compose();
            mallopt(M_PERTURB, 0);
            ASSERT_EQ(error, QString());
            drawn.push_back(Area().copy());
        }
        EXPECT_TRUE(drawn[0] == drawn[1]);
        EXPECT_TRUE(AllOf(drawn[0], drawn[0].rect(), Index(0)));
    }
}

// The pixels its codes skip are the first colour, as Pillow draws them, and
// never uninitialised memory (which valgrind's run of this test sees).
TEST_F(Composition, ARunLengthBmpDrawsTheSkippedPixelsInItsFirstColour)
{
    Write(BmpWithEndlessCodes(2, 64, 64));
    ASSERT_EQ(Compose(), QString());
    EXPECT_TRUE(AllOf(Area(), Area().rect(), qRgb(255, 0, 0)));
}

// A picture's run-length codes need at most four bytes a pixel and two a
// row (and a few besides): the codes are counted as they are read, and
// those past that many refuse the file, however they would have ended.
TEST(BmpRunLength, CodesPastWhatThePixelsNeedAreRefusedWhereTheyPassIt)
{
    // One pixel: its run, then deltas of four bytes that move nowhere, then
    // the end; 70 bytes of codes are the most it may take to reach the end.
    for (const auto &[deltas, drawn] : {std::pair{17, true}, std::pair{18, false}}) {
        SCOPED_TRACE(deltas);
        const QByteArray bytes = BmpWithEndlessCodes(deltas);
        if (drawn)
            EXPECT_EQ(Decoded(bytes).pixel(0, 0), qRgb(255, 0, 0));
        else
            EXPECT_THROW(Decoded(bytes), EInvalidGraphic);
    }
    // Whatever follows the end of the picture is not read.
    EXPECT_EQ(Decoded(BmpWithEndlessCodes(0) + QByteArray(4096, '\0')).pixel(0, 0),
              qRgb(255, 0, 0));
}

// Each of these is refused from its header or its size, before any pixel.
TEST(BmpRefused, BrokenHeadersPalettesAndPixelData)
{
    const QByteArray good = Bmp(Blocks(), {.bits = 8});
    const auto with = [&](qsizetype at, const QByteArray &bytes) {
        QByteArray changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    struct Broken
    {
        const char *name;
        QByteArray bytes;
    };
    const Broken cases[] = {
        {"header_of_no_known_size", with(14, LittleEndian32(44))},
        {"planes_0", with(26, LittleEndian16(0))},
        {"bits_2", with(28, LittleEndian16(2))},
        {"run_length_8_of_4_bits", with(28, LittleEndian16(4) + LittleEndian32(kRle8))},
        {"bit_fields_of_24_bits",
         Bmp(Blocks(), {.bits = 24, .compression = kBitFields, .masks = kXrgb})},
        {"jpeg_inside", with(30, LittleEndian32(4))},
        {"width_0", with(18, LittleEndian32(0))},
        {"width_negative", with(18, LittleEndian32(quint32(-8)))},
        {"height_0", with(22, LittleEndian32(0))},
        {"palette_of_257", with(46, LittleEndian32(257))},
        {"palette_cut_short", good.left(14 + 40 + 20)},
        {"pixels_past_the_end", with(10, LittleEndian32(quint32(good.size() + 1)))},
        {"no_pixels", good.left(14 + 40 + 12 * 4)},
        {"last_row_cut_short", good.chopped(1)},
        {"too_wide", with(18, LittleEndian32(65536))},
        {"too_many_pixels", with(18, LittleEndian32(40000) + LittleEndian32(40000))},
        {"shorter_than_a_header", good.left(20)},
    };
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Decoded(c.bytes), EInvalidGraphic);
    }
    // The codes of a run-length file may end wherever they like; only its
    // header must be whole.
    EXPECT_NO_THROW(Decoded(RunLength(8, 4, 4, QByteArray("\2\1", 2))));
}

} // namespace

// SPDX-License-Identifier: MIT

// TIFF files decoded by libtiff into the bitmap a press draws: every layout
// a careful viewer draws, alpha made valid premultiplied data, and files
// that would cost far more than their pixels refused quietly.
#include "graphics/decoders/tiff/DecodeTiff.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/TWICImage.h"
#include "graphics/decoders/tiff/TiffBounds.h"
#include "graphics/decoders/tiff/TiffRows.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/ProcessMemory.h"
#include "support/TiffWriter.h"

#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The decoded bitmap, or a null image where the file is refused.
QImage Decoded(const QByteArray &bytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("001.JPG"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    file.close();
    TWICImage picture;
    try {
        picture.LoadFromFile(path);
    } catch (const EInvalidGraphic &) {
        return {};
    }
    return picture.Image();
}

// The largest difference of a channel, alpha included.
int Difference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                              std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
        }
    return worst;
}

QImage GreyBlocks()
{
    QImage grey = Blocks();
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const int level = qRed(grey.pixel(x, y));
            grey.setPixel(x, y, qRgb(level, level, level));
        }
    return grey;
}

struct Layout
{
    const char *name;
    TiffLayout layout;
    friend void PrintTo(const Layout &c, std::ostream *os) { *os << c.name; }
};

class OpaqueTiff : public testing::TestWithParam<Layout>
{};

// Qt's reader refused the floating-point, 12-bit and odd layouts, and the
// tile larger than its picture, and drew signed samples as unsigned.
TEST_P(OpaqueTiff, IsDrawnAsWritten)
{
    const TiffLayout &layout = GetParam().layout;
    const QImage expected = layout.grey ? GreyBlocks() : Blocks();
    const QByteArray bytes = WriteTiff(Blocks(), layout);
    ASSERT_FALSE(bytes.isEmpty());
    const QImage decoded = Decoded(bytes);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
    EXPECT_LE(Difference(decoded, expected), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , OpaqueTiff,
    testing::Values(
        Layout{"rgb_8_bit", {}}, Layout{"rgb_16_bit_big_endian", {.bits = 16, .bigEndian = true}},
        Layout{"grey_12_bit", {.bits = 12, .grey = true}},
        Layout{"grey_12_bit_in_one_strip_lzw",
               {.bits = 12, .grey = true, .rowsPerStrip = 6, .compression = COMPRESSION_LZW}},
        Layout{"rgb_10_bit_planes", {.bits = 10, .separate = true}},
        Layout{"grey_24_bit_big_endian", {.bits = 24, .grey = true, .bigEndian = true}},
        Layout{"grey_32_bit", {.bits = 32, .grey = true}},
        Layout{"grey_16_bit_signed", {.bits = 16, .format = SAMPLEFORMAT_INT, .grey = true}},
        Layout{"rgb_8_bit_signed", {.format = SAMPLEFORMAT_INT}},
        Layout{"grey_32_bit_signed_big_endian",
               {.bits = 32, .format = SAMPLEFORMAT_INT, .grey = true, .bigEndian = true}},
        Layout{"rgb_16_bit_float", {.bits = 16, .format = SAMPLEFORMAT_IEEEFP}},
        Layout{"rgb_32_bit_float", {.bits = 32, .format = SAMPLEFORMAT_IEEEFP}},
        Layout{"rgb_32_bit_float_big_endian_tiles",
               {.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .tile = 16, .bigEndian = true}},
        Layout{"grey_64_bit_float", {.bits = 64, .format = SAMPLEFORMAT_IEEEFP, .grey = true}},
        Layout{"rgb_32_bit_float_deflate_predictor",
               {.bits = 32,
                .format = SAMPLEFORMAT_IEEEFP,
                .compression = COMPRESSION_ADOBE_DEFLATE,
                .predictor = PREDICTOR_FLOATINGPOINT}},
        Layout{"rgb_tile_larger_than_the_picture", {.tile = 256}},
        Layout{"grey_12_bit_tile_larger_than_the_picture", {.bits = 12, .grey = true, .tile = 256}},
        Layout{"rgb_8_bit_planes_in_tiles", {.separate = true, .tile = 16}}),
    [](const auto &info) { return std::string(info.param.name); });

// Colours of every kind at four levels of alpha, not premultiplied.
QImage Glass()
{
    QImage glass(8, 4, QImage::Format_ARGB32);
    const int alphas[] = {0, 64, 200, 255};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const QRgb c = Blocks().pixel(x, y);
            glass.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alphas[y]));
        }
    return glass;
}

class TransparentTiff : public testing::TestWithParam<Layout>
{};

// The canvas takes premultiplied pixels as they are: colour above alpha
// would be added where the picture is transparent, a light box. Whatever
// the file holds, the decoder itself gives valid premultiplied data.
TEST_P(TransparentTiff, IsValidPremultipliedData)
{
    const TiffLayout &layout = GetParam().layout;
    QImage picture = Glass();
    if (layout.grey)
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                picture.setPixel(x, y, qRgba(qRed(c), qRed(c), qRed(c), qAlpha(c)));
            }
    QImage expected = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (layout.colourAsIs) // as other viewers take it: colour at most alpha
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                const int a = qAlpha(c);
                expected.setPixel(
                    x, y,
                    qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a));
            }
    const QImage decoded = framework::DecodeTiff(WriteTiff(picture, layout));
    ASSERT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) {
            const QRgb c = decoded.pixel(x, y);
            ASSERT_LE(std::max({qRed(c), qGreen(c), qBlue(c)}), qAlpha(c)) << x << ", " << y;
        }
    EXPECT_LE(Difference(decoded, expected), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , TransparentTiff,
    testing::Values(
        // As an old image tool writes its icons.
        Layout{"rgba_8_bit_planes_associated_colour_above_alpha",
               {.alpha = EXTRASAMPLE_ASSOCALPHA, .colourAsIs = true, .separate = true}},
        Layout{"rgba_16_bit_associated_colour_above_alpha",
               {.bits = 16, .alpha = EXTRASAMPLE_ASSOCALPHA, .colourAsIs = true}},
        Layout{"rgba_8_bit_associated", {.alpha = EXTRASAMPLE_ASSOCALPHA}},
        Layout{"rgba_8_bit_unassociated", {.alpha = EXTRASAMPLE_UNASSALPHA}},
        Layout{"grey_alpha_8_bit_unassociated", {.grey = true, .alpha = EXTRASAMPLE_UNASSALPHA}},
        Layout{"grey_alpha_8_bit_associated_colour_above_alpha",
               {.grey = true, .alpha = EXTRASAMPLE_ASSOCALPHA, .colourAsIs = true}},
        Layout{"grey_alpha_16_bit_planes_unassociated",
               {.bits = 16, .grey = true, .alpha = EXTRASAMPLE_UNASSALPHA, .separate = true}},
        Layout{"rgba_32_bit_float_unassociated",
               {.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .alpha = EXTRASAMPLE_UNASSALPHA}},
        // Alpha of no stated kind: libtiff takes it as associated, which
        // colour above alpha shows it is not.
        Layout{"rgba_8_bit_unspecified_straight",
               {.alpha = EXTRASAMPLE_UNASSALPHA, .unspecified = true}},
        Layout{"rgba_8_bit_unspecified_associated",
               {.alpha = EXTRASAMPLE_ASSOCALPHA, .unspecified = true}},
        // As a feed reader's icon is written: big-endian, LZW with the
        // horizontal predictor, in one strip, transparent pixels coloured.
        Layout{"rgba_8_bit_unspecified_straight_as_an_icon_is_written",
               {.alpha = EXTRASAMPLE_UNASSALPHA,
                .unspecified = true,
                .rowsPerStrip = 4,
                .compression = COMPRESSION_LZW,
                .predictor = PREDICTOR_HORIZONTAL,
                .bigEndian = true}},
        // As a window manager's icons are: no ExtraSamples at all.
        Layout{"rgba_8_bit_untagged_associated",
               {.alpha = EXTRASAMPLE_ASSOCALPHA, .untagged = true}},
        Layout{"rgba_8_bit_untagged_straight", {.alpha = EXTRASAMPLE_UNASSALPHA, .untagged = true}},
        Layout{
            "rgba_16_bit_planes_unspecified_straight",
            {.bits = 16, .alpha = EXTRASAMPLE_UNASSALPHA, .unspecified = true, .separate = true}},
        Layout{"rgba_32_bit_float_unspecified_straight",
               {.bits = 32,
                .format = SAMPLEFORMAT_IEEEFP,
                .alpha = EXTRASAMPLE_UNASSALPHA,
                .unspecified = true}},
        Layout{"rgba_32_bit_float_unspecified_associated",
               {.bits = 32,
                .format = SAMPLEFORMAT_IEEEFP,
                .alpha = EXTRASAMPLE_ASSOCALPHA,
                .unspecified = true}}),
    [](const auto &info) { return std::string(info.param.name); });

// A strip cut off, or its data damaged, refuses the picture rather than
// draw what a buffer held before.
TEST(Tiff, AStripThatCannotBeDecodedRefusesThePicture)
{
    const QByteArray lzw =
        WriteTiff(Smooth(64, 48), {.rowsPerStrip = 8, .compression = COMPRESSION_LZW});
    ASSERT_FALSE(Decoded(lzw).isNull());
    QByteArray damaged = lzw;
    // The strips lie between the header and the directory, which libtiff
    // writes last.
    for (qsizetype i = 16; i < damaged.size() / 2; ++i)
        damaged[i] = char(0xff);
    EXPECT_TRUE(Decoded(damaged).isNull());
    const QByteArray deflate = WriteTiff(
        Smooth(64, 48),
        {.bits = 12, .grey = true, .rowsPerStrip = 48, .compression = COMPRESSION_ADOBE_DEFLATE});
    QByteArray cut = deflate;
    cut.replace(8, deflate.size() / 2, QByteArray(deflate.size() / 2, '\0'));
    EXPECT_TRUE(Decoded(cut).isNull());
}

// Found by the fuzzer: libtiff reports floating-point tiles of this file as
// decoded while filling them only in part. Under valgrind's memcheck no
// sample may be read that no decoder wrote.
TEST(Tiff, AStripDecodedOnlyInPartIsReadAsZeros)
{
    QFile file(QStringLiteral(OVERLAY_FIXTURES "/float-tiles-decoded-in-part.tif"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Decoded(file.readAll()).isNull());
}

// libtiff and libjpeg write their warnings and errors to the terminal
// unless told otherwise: half a million lines for the shared tiles.
TEST(Tiff, DamagedAndHostileFilesPrintNothing)
{
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    const QByteArray lzw =
        WriteTiff(Smooth(64, 48), {.rowsPerStrip = 8, .compression = COMPRESSION_LZW});
    const QImage tile = Smooth(16, 16).convertToFormat(QImage::Format_Grayscale8);
    // Within the scan bound, with a strip that libjpeg finds cut short.
    QByteArray cutJpeg = WriteJpeg(Smooth(64, 64).convertToFormat(QImage::Format_Grayscale8),
                                   {.space = JCS_GRAYSCALE});
    cutJpeg.chop(cutJpeg.size() / 3);
    for (const QByteArray &bytes :
         {lzw.left(lzw.size() / 2), HideTiffEntry(lzw, 279), TiffWithJpegStrip(cutJpeg, 64),
          TiffSharingOneStrile(JpegWithScans(tile, 90, JCS_GRAYSCALE), 7, 4096, 32752, 16, true)})
        Decoded(bytes);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(captured.seek(0));
    EXPECT_EQ(captured.readAll().toStdString(), "");
}

// A strip of the largest picture at 24 bytes a pixel is within the bound on
// decoded bytes, but larger than libtiff may allocate at once: refused
// before any buffer is taken for it, in a process whose address space ends
// 2.5 GiB past what it uses.
TEST(Tiff, AStripLargerThanLibtiffMayAllocateIsRefusedUnallocated)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes the address space";
#else
    QTemporaryDir folder;
    const QByteArray path = folder.filePath(QStringLiteral("huge.tif")).toLocal8Bit();
    TIFF *const tiff = TIFFOpen(path.constData(), "w");
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 32767u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4096u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 64);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4096u);
    // Compressed, so that libtiff does not chop the strip into smaller ones.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    ASSERT_EQ(TIFFWriteRawStrip(tiff, 0, const_cast<char *>("\x78\x01"), 2), 2);
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t(StatusKiB("VmSize:")) * 1024 + (rlim_t(5) << 29), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        try {
            framework::DecodeTiff(bytes);
        } catch (const EInvalidGraphic &) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit set; 2: out of memory; 1: drawn";
#endif
}

// Strip lists are read as libtiff reads them, for the strips the picture
// has: a list that claims millions more takes no memory of its own.
TEST(Tiff, AStripListFarLongerThanThePictureTakesNoMemory)
{
    const QByteArray strip = WriteJpeg(Smooth(64, 64).convertToFormat(QImage::Format_Grayscale8),
                                       {.space = JCS_GRAYSCALE});
    QByteArray bytes = TiffWithJpegStrip(strip, 64);
    // Both lists claim 2^22 entries, where the file holds them all.
    const quint32 entries = 1 << 22;
    const quint32 lists = quint32(bytes.size());
    bytes += QByteArray(8 * qsizetype(entries), '\0');
    for (qsizetype at = 10; at < 10 + 12 * 10; at += 12) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes.constData() + at);
        if (tag == 273 || tag == 279) {
            const quint32 list = tag == 273 ? lists : lists + 4 * entries;
            const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + at + 8);
            bytes.replace(at + 4, 8, LittleEndian32(entries) + LittleEndian32(list));
            bytes.replace(list, 4, LittleEndian32(first));
        }
    }
    ResetPeakMemory();
    const qint64 before = StatusKiB("VmRSS:");
    const QImage decoded = Decoded(bytes);
    // The file is read whole: room for it and a little more.
    EXPECT_LT(StatusKiB("VmHWM:") - before, bytes.size() / 1024 + 8 * 1024);
    EXPECT_FALSE(decoded.isNull());
}

// Noise, the least compressible picture, as each codec's encoder writes it:
// within the bound on a strip's compressed bytes.
TEST(Tiff, TheLeastCompressibleStripsOfEachCodecAreDrawn)
{
    QImage noise(96, 64, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1103515245 + 12345;
            noise.setPixel(x, y, seed >> 8 | 0xff000000);
        }
    // Single pixels of black and white: a run, and a code, for each.
    QImage dots(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < dots.height(); ++y)
        for (int x = 0; x < dots.width(); ++x) {
            seed = seed * 1103515245 + 12345;
            dots.setPixel(x, y, seed >> 16 & 1 ? 0xffffffff : 0xff000000);
        }
    struct Case
    {
        const char *name;
        const QImage &picture;
        TiffLayout layout;
    };
    const Case cases[] = {
        {"deflate", noise, {.rowsPerStrip = 16, .compression = COMPRESSION_ADOBE_DEFLATE}},
        {"deflate_16_bit_predictor",
         noise,
         {.bits = 16,
          .rowsPerStrip = 64,
          .compression = COMPRESSION_ADOBE_DEFLATE,
          .predictor = PREDICTOR_HORIZONTAL}},
        {"lzw", noise, {.rowsPerStrip = 64, .compression = COMPRESSION_LZW}},
        {"lzw_one_row_strips", noise, {.rowsPerStrip = 1, .compression = COMPRESSION_LZW}},
        {"packbits", noise, {.rowsPerStrip = 8, .compression = COMPRESSION_PACKBITS}},
        {"jpeg_quality_100",
         noise,
         {.rowsPerStrip = 16, .compression = COMPRESSION_JPEG, .quality = 100}},
        {"jpeg_grey_quality_100",
         noise,
         {.grey = true, .tile = 16, .compression = COMPRESSION_JPEG, .quality = 100}},
        {"ccitt_rle",
         dots,
         {.bits = 1, .grey = true, .rowsPerStrip = 64, .compression = COMPRESSION_CCITTRLE}},
        {"ccitt_group_3",
         dots,
         {.bits = 1, .grey = true, .rowsPerStrip = 8, .compression = COMPRESSION_CCITTFAX3}},
        {"ccitt_group_4",
         dots,
         {.bits = 1, .grey = true, .rowsPerStrip = 64, .compression = COMPRESSION_CCITTFAX4}},
        {"zstd", noise, {.rowsPerStrip = 64, .compression = COMPRESSION_ZSTD}},
        {"lzma", noise, {.rowsPerStrip = 64, .compression = COMPRESSION_LZMA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = WriteTiff(c.picture, c.layout);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(Decoded(bytes).isNull());
    }
}

// A 64 x 64 grey strip of empty deflate blocks, then its pixels: at the
// bound drawn, a block past it refused. libtiff itself allows ten times
// the strip's bytes.
TEST(Tiff, AStripOfMoreCompressedBytesThanItsPixelsJustifyIsRefused)
{
    const qint64 most = framework::MaxTiffStrileBytes(COMPRESSION_ADOBE_DEFLATE, 64 * 64, 64);
    const qsizetype framing = ZlibStreamAfterEmptyBlocks(0, 64 * 64).size();
    const int blocks = int((most - framing) / 5);
    const QByteArray at = ZlibStreamAfterEmptyBlocks(blocks, 64 * 64);
    ASSERT_LE(at.size(), most);
    ASSERT_GT(at.size() + 5, most);
    EXPECT_FALSE(Decoded(TiffSharingOneStrile(at, 8, 64, 64, 64)).isNull());
    EXPECT_TRUE(Decoded(TiffSharingOneStrile(ZlibStreamAfterEmptyBlocks(blocks + 1, 64 * 64), 8, 64,
                                             64, 64))
                    .isNull());
}

// A strip as large as the picture is decoded a row at a time, as it is
// written: the decode takes the bitmap and at most a small strip's buffer,
// not one of the strip's size.
TEST(Tiff, AStripAsLargeAsThePictureIsDecodedARowAtATime)
{
    struct Case
    {
        const char *name;
        int width, height;
        TiffLayout layout;
    };
    const Case cases[] = {
        // 16 MiB of strip for 2 MiB of bitmap.
        {"rgba_64_bit_float",
         1024,
         512,
         {.bits = 64,
          .format = SAMPLEFORMAT_IEEEFP,
          .alpha = EXTRASAMPLE_UNASSALPHA,
          .rowsPerStrip = 512,
          .compression = COMPRESSION_ADOBE_DEFLATE}},
        // Through libtiff's RGBA interface: 8 MiB for 4.
        {"rgba_16_bit",
         1024,
         1024,
         {.bits = 16,
          .alpha = EXTRASAMPLE_ASSOCALPHA,
          .rowsPerStrip = 1024,
          .compression = COMPRESSION_LZW}},
        // Which that interface read a strip of each plane at once: 8 MiB
        // for 8.
        {"rgba_8_bit_planes",
         2048,
         1024,
         {.alpha = EXTRASAMPLE_UNASSALPHA, .separate = true, .rowsPerStrip = 1024}},
        {"cmyk_8_bit_planes", 2048, 1024, {.cmyk = true, .separate = true, .rowsPerStrip = 1024}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = WriteTiff(Smooth(c.width, c.height), c.layout);
        ASSERT_FALSE(bytes.isEmpty());
        // What the writing freed is handed back, so that reusing it counts.
        ::malloc_trim(0);
        ResetPeakMemory();
        [[maybe_unused]] const qint64 before = StatusKiB("VmRSS:");
        const QImage decoded = framework::DecodeTiff(bytes);
#if !defined(__SANITIZE_ADDRESS__) // whose allocator maps afresh what was freed
        EXPECT_LT(StatusKiB("VmHWM:") - before, decoded.sizeInBytes() / 1024 +
                                                    framework::TiffRows::kMaxStripBuffer / 1024 +
                                                    1024);
#endif
        EXPECT_LE(Difference(decoded, Smooth(c.width, c.height)), 1);
    }
}

// Each bound, just inside it.
TEST(Tiff, FilesWithinTheBoundsAreDrawn)
{
    const QImage grey = Smooth(64, 64).convertToFormat(QImage::Format_Grayscale8);
    const QImage tile = Smooth(16, 16).convertToFormat(QImage::Format_Grayscale8);
    const QByteArray baseline = WriteJpeg(tile, {.space = JCS_GRAYSCALE});
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"strip_at_the_scan_limit",
         TiffWithJpegStrip(JpegWithScans(grey, framework::kMaxTiffJpegScans, JCS_GRAYSCALE), 64)},
        {"baseline_tiles", TiffSharingOneStrile(baseline, 7, 16, 16, 16, true)},
        {"without_byte_counts", HideTiffEntry(TiffWithJpegStrip(baseline, 16), 279)},
        {"compression_typed_sshort", RetypeTiffEntry(TiffWithJpegStrip(baseline, 16), 259, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Decoded(c.bytes).isNull());
    }
}

} // namespace

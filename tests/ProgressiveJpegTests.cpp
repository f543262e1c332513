// SPDX-License-Identifier: MIT

// A multi-scan JPEG keeps every coefficient of its picture until its last
// scan is read, in huge-page mappings of their own: it decodes to libjpeg's
// own pixels, whole or cut short, and the mappings go when libjpeg is done
// with the picture, whether it ends in a picture or in an error.
#include "graphics/DecodeJpeg.h"
#include "graphics/HugePageCoefficients.h"
#include "graphics/JpegErrorManager.h"
#include "support/HugePages.h"
#include "support/JpegWriter.h"
#include "support/Photo.h"
#include "support/SamePixels.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// libjpeg's decode with its coefficients in its own memory, into the rows
// the serial decode asks for; CMYK is drawn as Adobe's inverted ink.
QImage LibjpegPixels(const QByteArray &bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);          // the files here decode: an error exits
    error.output_message = [](j_common_ptr) {}; // a file cut short warns
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    for (int y = 0; cmyk && y < image.height(); ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto *ink = reinterpret_cast<const uchar *>(pixel + x);
            pixel[x] = qRgb(ink[3] * ink[0] / 255, ink[3] * ink[1] / 255, ink[3] * ink[2] / 255);
        }
    }
    return image;
}

// Odd sides leave partial blocks at the right and the bottom; the largest
// array spans two huge pages.
constexpr int kWidth = 1601, kHeight = 1203;

QByteArray MultiScanPhoto(JpegOptions options = {.progressive = true})
{
    return WriteJpeg(Photo(kWidth, kHeight), options);
}

struct Kind
{
    const char *name;
    JpegOptions options;
    friend void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }
};

// Cut short, a progressive file's scans leave coefficients unknown, and
// libjpeg smooths the blocks, reading rows around those it draws; a file of
// a scan for each component leaves components never written, which read as
// zero.
class MultiScanKind : public testing::TestWithParam<std::tuple<Kind, bool>>
{};

TEST_P(MultiScanKind, DecodesToLibjpegsOwnPixels)
{
    const auto &[kind, cutShort] = GetParam();
    QByteArray bytes = MultiScanPhoto(kind.options);
    if (cutShort)
        bytes.truncate(bytes.size() / 4);
    EXPECT_TRUE(SamePixels(framework::DecodeJpegSerially(bytes), LibjpegPixels(bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    , MultiScanKind,
    testing::Combine(
        testing::Values(Kind{"420", {.progressive = true}},
                        Kind{"444", {.progressive = true, .lumaHorizontal = 1, .lumaVertical = 1}},
                        Kind{"grey", {.space = JCS_GRAYSCALE, .progressive = true}},
                        Kind{"cmyk", {.space = JCS_CMYK, .progressive = true}},
                        Kind{"scan_per_component", {.scanPerComponent = true}}),
        testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_cut_short" : "_whole");
    });

// The huge-page memory of the process at points of a decode by libjpeg
// with the arrays installed: plain C, as JpegErrorManager asks.
struct Held
{
    framework::JpegErrorManager errors; // first, so that libjpeg's error pointer is to it
    jpeg_progress_mgr progress;
    int scan;
    qint64 decoding; // the most at the start of a scan
    qint64 finished; // once the picture is read, the decompressor still there
};

void AtEachScan(j_common_ptr common)
{
    Held &held = *reinterpret_cast<Held *>(common->err);
    const int scan = reinterpret_cast<j_decompress_ptr>(common)->input_scan_number;
    if (scan != held.scan) {
        held.scan = scan;
        held.decoding = std::max(held.decoding, HugePageBytes());
    }
}

// Whether libjpeg read the picture whole.
bool DecodeWith(framework::HugePageCoefficients &arrays, const QByteArray &bytes,
                Held &held) noexcept
{
    jpeg_decompress_struct info{};
    framework::InstallJpegErrorManager(info, held.errors);
    if (setjmp(held.errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    arrays.Install(info);
    held.progress.progress_monitor = AtEachScan;
    info.progress = &held.progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const JSAMPARRAY row =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                  info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    held.finished = HugePageBytes();
    jpeg_destroy_decompress(&info);
    return true;
}

struct End
{
    const char *name;
    QByteArray (*bytes)();
    bool decoded;
    friend void PrintTo(const End &e, std::ostream *os) { *os << e.name; }
};

class CoefficientArrays : public testing::TestWithParam<End>
{};

// The arrays' object outlives the decompressor here, as it does in the
// decode: what releases them is libjpeg's freeing of the picture's memory.
TEST_P(CoefficientArrays, AreHugePagesUntilLibjpegIsDoneWithThePicture)
{
    if (!HugePagesOffered())
        GTEST_SKIP() << "the kernel offers no huge pages";
    const QByteArray bytes = GetParam().bytes();
    const qint64 before = HugePageBytes();
    ASSERT_GE(before, 0);
    framework::HugePageCoefficients arrays;
    Held held{};
    held.finished = -1;
    EXPECT_EQ(DecodeWith(arrays, bytes, held), GetParam().decoded);
    // 4:2:0 keeps 1.5 coefficients a pixel, of 2 bytes each.
    EXPECT_GE(held.decoding - before, qint64(3) * kWidth * kHeight);
    if (GetParam().decoded) {
        EXPECT_EQ(held.finished, before);
    }
    EXPECT_EQ(HugePageBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(, CoefficientArrays,
                         testing::Values(End{"decoded", [] { return MultiScanPhoto(); }, true},
                                         End{"cut_short",
                                             [] {
                                                 const QByteArray bytes = MultiScanPhoto();
                                                 return bytes.left(bytes.size() / 4);
                                             },
                                             true},
                                         // Its last scan's spectral band ends past the block's.
                                         End{"broken_scan",
                                             [] {
                                                 QByteArray bytes = MultiScanPhoto();
                                                 const qsizetype last =
                                                     bytes.lastIndexOf("\xff\xda");
                                                 const qsizetype components = bytes[last + 4];
                                                 bytes[last + 5 + 2 * components + 1] = char(64);
                                                 return bytes;
                                             },
                                             false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

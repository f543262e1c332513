// SPDX-License-Identifier: MIT

// A progressive JPEG decoded in bands across threads gives libjpeg-turbo's
// serial pixels, and a file it cannot read exactly as the serial decode
// would is left to the serial decode.
#include "graphics/DecodeJpeg.h"
#include "graphics/DecodeJpegInParallel.h"
#include "graphics/EInvalidGraphic.h"
#include "support/JpegWriter.h"
#include "support/SplitDecode.h"

#include <gtest/gtest.h>

using framework::ParallelJpegOptions;

namespace {

constexpr ParallelJpegOptions kAnySize{.minimumPixels = 0};

std::optional<QImage> Parallel(const QByteArray &bytes)
{
    return framework::DecodeJpegInParallel(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
        kAnySize);
}

// A scan of the components listed, coefficients `ss` to `se`, successive
// approximation from bit `ah` to `al`.
jpeg_scan_info Scan(std::initializer_list<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan{};
    for (const int c : components)
        scan.component_index[scan.comps_in_scan++] = c;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    return scan;
}

// Spectral selection alone: every scan reads its coefficients whole.
std::vector<jpeg_scan_info> SpectralOnly()
{
    std::vector<jpeg_scan_info> scans = {Scan({0, 1, 2}, 0, 0, 0, 0)};
    for (int c = 0; c < 3; ++c)
        scans.push_back(Scan({c}, 1, 63, 0, 0));
    return scans;
}

// Many scans: DC a component a scan and three bits refined, the AC
// coefficients in four bands, each read in three steps.
std::vector<jpeg_scan_info> ManyScans(int components)
{
    std::vector<jpeg_scan_info> scans;
    for (int c = 0; c < components; ++c)
        scans.push_back(Scan({c}, 0, 0, 0, 3));
    for (int bit = 3; bit > 0; --bit)
        for (int c = 0; c < components; ++c)
            scans.push_back(Scan({c}, 0, 0, bit, bit - 1));
    for (const auto &[ss, se] : {std::pair{1, 2}, {3, 9}, {10, 30}, {31, 63}})
        for (int c = 0; c < components; ++c) {
            scans.push_back(Scan({c}, ss, se, 0, 2));
            scans.push_back(Scan({c}, ss, se, 2, 1));
            scans.push_back(Scan({c}, ss, se, 1, 0));
        }
    return scans;
}

struct Kind
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }
};

// Odd sizes leave partial MCUs at the right and the bottom; bands of a few
// MCU rows begin inside runs of empty blocks, whose codes the tables made
// for the picture often lack.
const Kind kKinds[] = {
    {"420", [] { return WriteJpeg(Photo(301, 203), {.progressive = true}); }},
    {"422", [] { return WriteJpeg(Photo(301, 203), {.progressive = true, .lumaVertical = 1}); }},
    {"444",
     [] {
         return WriteJpeg(Photo(301, 203),
                          {.progressive = true, .lumaHorizontal = 1, .lumaVertical = 1});
     }},
    {"grey",
     [] { return WriteJpeg(Photo(301, 203), {.space = JCS_GRAYSCALE, .progressive = true}); }},
    {"spectral_selection_only",
     [] { return WriteJpeg(Photo(301, 203), {.progressive = true, .scans = SpectralOnly()}); }},
    {"many_scans",
     [] { return WriteJpeg(Photo(301, 203), {.progressive = true, .scans = ManyScans(3)}); }},
    {"many_scans_grey",
     [] {
         return WriteJpeg(Photo(301, 203),
                          {.space = JCS_GRAYSCALE, .progressive = true, .scans = ManyScans(1)});
     }},
    {"quality_100",
     [] { return WriteJpeg(Photo(301, 203), {.progressive = true, .quality = 100}); }},
    {"flat",
     [] {
         return WriteJpeg(Photo(301, 203).scaled(10, 8).scaled(301, 203), {.progressive = true});
     }},
    {"one_mcu_column", [] { return WriteJpeg(Photo(16, 500), {.progressive = true}); }},
};

class ProgressiveKind : public testing::TestWithParam<std::tuple<Kind, int>>
{};

TEST_P(ProgressiveKind, DecodesToTheSerialPixels)
{
    const auto &[kind, threads] = GetParam();
    const QByteArray bytes = kind.bytes();
    const QImage serial = framework::DecodeJpegSerially(bytes);
    const ThreadLimit limit(threads);
    if (threads > 1) {
        const std::optional<QImage> parallel = Parallel(bytes);
        ASSERT_TRUE(parallel) << "left to the serial decode";
        EXPECT_TRUE(SamePixels(*parallel, serial));
    }
    EXPECT_TRUE(SamePixels(framework::DecodeJpeg(bytes), serial));
}

INSTANTIATE_TEST_SUITE_P(, ProgressiveKind,
                         testing::Combine(testing::ValuesIn(kKinds), testing::Values(1, 2, 5, 15)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace

// SPDX-License-Identifier: MIT

// A progressive JPEG decoded in bands across threads gives libjpeg-turbo's
// serial pixels, and a file it cannot read exactly as the serial decode
// would is left to the serial decode.
#include "graphics/EInvalidGraphic.h"
#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/jpeg/DecodeJpegInParallel.h"
#include "graphics/jpeg/bands/progressive/ProgressiveJpeg.h"
#include "support/JpegWriter.h"
#include "support/SplitDecode.h"

#include <gtest/gtest.h>

using framework::ParallelJpegOptions;

namespace {

// Bands of an MCU row or two, so that small pictures are split as a large
// one is, their bands beginning at every kind of place in the scans.
std::optional<QImage> Parallel(const QByteArray &bytes, int bandRows = 1)
{
    return framework::DecodeJpegInParallel(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
        ParallelJpegOptions{.minimumPixels = 0, .progressiveBandRows = bandRows});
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
    {"440",
     [] {
         return WriteJpeg(Photo(301, 203),
                          {.progressive = true, .lumaHorizontal = 1, .lumaVertical = 2});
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
    // On fewer than three threads the serial decode is the faster.
    if (threads < 3) {
        EXPECT_FALSE(Parallel(bytes));
    } else {
        for (const int bandRows : {1, 2}) {
            const std::optional<QImage> parallel = Parallel(bytes, bandRows);
            ASSERT_TRUE(parallel) << "left to the serial decode";
            EXPECT_TRUE(SamePixels(*parallel, serial)) << bandRows << " rows a band";
        }
    }
    EXPECT_TRUE(SamePixels(framework::DecodeJpeg(bytes), serial));
}

INSTANTIATE_TEST_SUITE_P(, ProgressiveKind,
                         testing::Combine(testing::ValuesIn(kKinds),
                                          testing::Values(1, 2, 3, 5, 15)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

QByteArray Progressive420()
{
    return WriteJpeg(Photo(301, 203), {.progressive = true});
}

// The photo with `bytes` changed from `at` on, in its data.
QByteArray Damaged(QByteArray bytes, qsizetype at, int count, char mask)
{
    for (qsizetype i = at; i < at + count && i < bytes.size() - 2; ++i)
        bytes[i] = char(bytes[i] ^ mask);
    return bytes;
}

// What a press makes of a file, whatever path it takes: its pixels, or
// null where it is refused.
std::optional<QImage> Pressed(const QByteArray &bytes, bool serially)
{
    try {
        return serially ? framework::DecodeJpegSerially(bytes) : framework::DecodeJpeg(bytes);
    } catch (const EInvalidGraphic &) {
        return std::nullopt;
    }
}

struct Damage
{
    const char *name;
    QByteArray (*bytes)();
    bool left; // always to the serial decode
    friend void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }
};

class DamagedProgressive : public testing::TestWithParam<Damage>
{};

// Damaged data that still reads whole decodes, split or not, to what the
// serial decode makes of it; anything else goes to the serial decode,
// refused where it refuses it.
TEST_P(DamagedProgressive, DecodesAsTheSerialDecodeDoes)
{
    const QByteArray bytes = GetParam().bytes();
    const ThreadLimit limit(5);
    const std::optional<QImage> serial = Pressed(bytes, true);
    const std::optional<QImage> parallel = Parallel(bytes);
    if (GetParam().left) {
        EXPECT_FALSE(parallel);
    }
    if (parallel) {
        ASSERT_TRUE(serial) << "decoded in bands, refused serially";
        EXPECT_TRUE(SamePixels(*parallel, *serial));
    }
    const std::optional<QImage> pressed = Pressed(bytes, false);
    ASSERT_EQ(bool(pressed), bool(serial));
    if (serial) {
        EXPECT_TRUE(SamePixels(*pressed, *serial));
    }
}

// Each scan's data is taken again, unstuffed, for as long as the decode
// runs: in no more room than it holds, whatever follows the picture (room
// for all that follows, taken for each scan, made a file of 48 MiB after
// its picture ask for half a gigabyte).
TEST(ProgressiveScans, TakeNoMoreRoomThanTheirData)
{
    const QByteArray bytes = Progressive420() + QByteArray(48 << 20, '\0');
    const std::optional<framework::ProgressiveJpeg> file = framework::ProgressiveJpeg::Read(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    ASSERT_TRUE(file);
    std::size_t room = 0;
    for (const framework::ProgressiveJpeg::Scan &scan : file->scans)
        room += scan.bits.capacity();
    EXPECT_LE(room, std::size_t(Progressive420().size()) +
                        file->scans.size() * framework::ProgressiveJpeg::kSlackBytes);
}

// A scan header of the photo's, by its number.
qsizetype ScanAt(const QByteArray &bytes, int scan)
{
    qsizetype at = 0;
    for (int i = 0; i <= scan; ++i)
        at = bytes.indexOf("\xff\xda", at + 1);
    return at;
}

INSTANTIATE_TEST_SUITE_P(
    , DamagedProgressive,
    testing::Values(
        // Flipped bits throughout the scans: codes no table has, runs past
        // their block, values libjpeg-turbo warns of, or data that reads
        // whole and wrong.
        Damage{"first_dc_scan",
               [] { return Damaged(Progressive420(), ScanAt(Progressive420(), 0) + 40, 8, 0x5a); },
               false},
        Damage{"first_ac_scan",
               [] { return Damaged(Progressive420(), ScanAt(Progressive420(), 1) + 60, 8, 0x24); },
               false},
        Damage{"refinement_scan",
               [] { return Damaged(Progressive420(), ScanAt(Progressive420(), 9) + 200, 8, 0x11); },
               false},
        Damage{"one_bit_of_the_last_scan",
               [] { return Damaged(Progressive420(), ScanAt(Progressive420(), 9) + 500, 1, 0x08); },
               false},
        Damage{"cut_in_its_last_scan",
               [] { return Progressive420().left(ScanAt(Progressive420(), 9) + 300); }, true},
        Damage{"cut_before_its_last_scan",
               [] { return Progressive420().left(ScanAt(Progressive420(), 9)); }, true},
        // The last scan's header read as the first's: bits read again,
        // which the serial decode refuses.
        Damage{"scan_out_of_order",
               [] {
                   QByteArray bytes = Progressive420();
                   const qsizetype at = ScanAt(bytes, 9);
                   bytes[at + 7] = char(0);    // Ss
                   bytes[at + 9] = char(0x00); // Ah, Al
                   return bytes;
               },
               true},
        Damage{"restart_marker_in_a_scan",
               [] {
                   QByteArray bytes = Progressive420();
                   const qsizetype at = ScanAt(bytes, 9) + 100;
                   bytes[at] = char(0xff);
                   bytes[at + 1] = char(0xd1);
                   return bytes;
               },
               true},
        Damage{"quantisation_redefined_between_scans",
               [] {
                   QByteArray bytes = Progressive420();
                   const QByteArray table = QByteArray("\xff\xdb\0\x43\0", 5) + QByteArray(64, 2);
                   return bytes.insert(ScanAt(bytes, 5), table);
               },
               true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

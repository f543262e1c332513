// SPDX-License-Identifier: MIT

// The JPEG decode split into bands across threads gives libjpeg-turbo's
// serial pixels on every kind of file it takes, and leaves every other file,
// and every file it cannot read exactly as the serial decode would, to the
// serial decode.
#include "graphics/EInvalidGraphic.h"
#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/jpeg/DecodeJpegInParallel.h"
#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"
#include "graphics/memory/ThreadPool.h"
#include "support/JpegWriter.h"
#include "support/SplitDecode.h"

#include <gtest/gtest.h>

using framework::DecodeJpegInParallel;
using framework::ParallelJpegOptions;
using framework::ThreadPool;

namespace {

// Small chunks and no lower bound on the size, so that small pictures are
// split as a large one is.
constexpr ParallelJpegOptions kSplitSmall{.minimumPixels = 0, .chunkBytes = 4096};

std::optional<QImage> Parallel(const QByteArray &bytes,
                               const ParallelJpegOptions &options = kSplitSmall)
{
    return DecodeJpegInParallel(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                std::size_t(bytes.size()), options);
}

struct Kind
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }
};

class SplitKind : public testing::TestWithParam<std::tuple<Kind, int>>
{};

TEST_P(SplitKind, DecodesToTheSerialPixels)
{
    const auto &[kind, threads] = GetParam();
    const QByteArray bytes = kind.bytes();
    const ThreadLimit limit(threads);
    const std::optional<QImage> parallel = Parallel(bytes);
    ASSERT_TRUE(parallel) << "left to the serial decode";
    EXPECT_TRUE(SamePixels(*parallel, framework::DecodeJpegSerially(bytes)));
}

// Odd sizes leave partial MCUs at the right and the bottom.
const Kind kKinds[] = {
    {"420", [] { return WriteJpeg(Photo(301, 203), {}); }},
    {"422", [] { return WriteJpeg(Photo(301, 203), {.lumaVertical = 1}); }},
    {"444", [] { return WriteJpeg(Photo(301, 203), {.lumaHorizontal = 1, .lumaVertical = 1}); }},
    {"440", [] { return WriteJpeg(Photo(301, 203), {.lumaHorizontal = 1, .lumaVertical = 2}); }},
    {"grey", [] { return WriteJpeg(Photo(301, 203), {.space = JCS_GRAYSCALE}); }},
    // Tables made for the picture lack the DC categories of most bands'
    // first DC.
    {"optimised", [] { return WriteJpeg(Photo(301, 203), {.optimize = true}); }},
    {"optimised_grey",
     [] { return WriteJpeg(Photo(301, 203), {.space = JCS_GRAYSCALE, .optimize = true}); }},
    {"quality_100", [] { return WriteJpeg(Photo(301, 203), {.quality = 100}); }},
    {"quality_20", [] { return WriteJpeg(Photo(301, 203), {.quality = 20}); }},
    {"one_mcu_row", [] { return WriteJpeg(Photo(500, 16), {}); }},
    {"one_mcu_column", [] { return WriteJpeg(Photo(16, 500), {}); }},
    {"smooth",
     [] {
         return WriteJpeg(Photo(301, 203).scaled(40, 30).scaled(301, 203, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation),
                          {});
     }},
};

INSTANTIATE_TEST_SUITE_P(, SplitKind,
                         testing::Combine(testing::ValuesIn(kKinds),
                                          testing::Values(2, 3, 5, 8, 15)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace

namespace {

// A greyscale JPEG of the given tables whose entropy-coded data is written
// bit by bit ('0' and '1'), with quantisation of 1, for files no encoder
// writes.
struct Crafted
{
    int width = 16;
    int height = 16;
    std::vector<std::uint8_t> dcCounts; // codes of lengths 1, 2, ...
    std::vector<std::uint8_t> dcSymbols;
    std::vector<std::uint8_t> acCounts;
    std::vector<std::uint8_t> acSymbols;
    std::string bits;
    std::uint8_t spectralEnd = 63;
    std::uint8_t scanTables = 0x00; // DC table << 4 | AC table

    QByteArray Bytes() const
    {
        QByteArray out("\xff\xd8", 2);
        const auto segment = [&](std::uint8_t marker, const QByteArray &body) {
            out.append(char(0xff)).append(char(marker));
            out.append(char((body.size() + 2) >> 8)).append(char(body.size() + 2));
            out.append(body);
        };
        segment(0xdb, QByteArray(1, 0) + QByteArray(64, 1));
        QByteArray frame;
        frame.append(char(8)).append(char(height >> 8)).append(char(height));
        frame.append(char(width >> 8)).append(char(width));
        frame.append(char(1)).append(char(1)).append(char(0x11)).append(char(0));
        segment(0xc0, frame);
        const auto table = [&](std::uint8_t id, const std::vector<std::uint8_t> &counts,
                               const std::vector<std::uint8_t> &symbols) {
            QByteArray body(1, char(id));
            for (std::size_t i = 0; i < 16; ++i)
                body.append(char(i < counts.size() ? counts[i] : 0));
            for (const std::uint8_t s : symbols)
                body.append(char(s));
            segment(0xc4, body);
        };
        table(0x00, dcCounts, dcSymbols);
        table(0x10, acCounts, acSymbols);
        segment(0xda, QByteArray("\x01\x01", 2)
                          .append(char(scanTables))
                          .append(char(0))
                          .append(char(spectralEnd))
                          .append(char(0)));
        std::string padded = bits + std::string((8 - bits.size() % 8) % 8, '1');
        for (std::size_t i = 0; i < padded.size(); i += 8) {
            const char byte = char(std::stoi(padded.substr(i, 8), nullptr, 2));
            out.append(byte);
            if (byte == char(0xff))
                out.append(char(0));
        }
        return out.append("\xff\xd9", 2);
    }
};

std::string Repeat(const std::string &bits, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += bits;
    return out;
}

// Every block a DC difference of 0 and an end of block, each an 8-bit code,
// so that every block starts on an even byte: a reading started on an odd
// byte reads whole blocks too, never falling into step.
Crafted EvenBlocks()
{
    Crafted crafted;
    // Longer than a chunk and how far its reading runs on.
    crafted.width = 1024;
    crafted.height = 1024;
    crafted.dcCounts = {0, 0, 0, 0, 0, 0, 0, 1};
    crafted.dcSymbols = {0};
    crafted.acCounts = {0, 0, 0, 0, 0, 0, 0, 1};
    crafted.acSymbols = {0};
    crafted.bits = Repeat("0000000000000000", 128 * 128);
    return crafted;
}

struct Left
{
    const char *name;
    QByteArray (*bytes)();
    ParallelJpegOptions options = kSplitSmall;
    friend void PrintTo(const Left &l, std::ostream *os) { *os << l.name; }
};

class LeftToTheSerialDecode : public testing::TestWithParam<Left>
{};

TEST_P(LeftToTheSerialDecode, AndTheDecodeDrawsWhatTheSerialOneDraws)
{
    const QByteArray bytes = GetParam().bytes();
    EXPECT_FALSE(Parallel(bytes, GetParam().options));
    // What a press decodes, whatever path it takes.
    QImage serial, decoded;
    bool serialRefused = false, decodedRefused = false;
    try {
        serial = framework::DecodeJpegSerially(bytes);
    } catch (const EInvalidGraphic &) {
        serialRefused = true;
    }
    try {
        decoded = framework::DecodeJpeg(bytes);
    } catch (const EInvalidGraphic &) {
        decodedRefused = true;
    }
    EXPECT_EQ(decodedRefused, serialRefused);
    if (!serialRefused) {
        EXPECT_TRUE(SamePixels(decoded, serial));
    }
}

QByteArray PhotoJpeg()
{
    return WriteJpeg(Photo(301, 203), {});
}

// A photo with `segment` repeated before its own header.
QByteArray PhotoAfter(const QByteArray &segment, qsizetype copies)
{
    const QByteArray photo = PhotoJpeg();
    return photo.left(2) + segment.repeated(copies) + photo.mid(2);
}

// The data of a photo with `bytes` changed from a third of the way in.
QByteArray Damaged(QByteArray bytes)
{
    for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 40; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    , LeftToTheSerialDecode,
    testing::Values(
        // Its AC coefficients' last bits are never read, so libjpeg-turbo
        // smooths the blocks across their edges.
        Left{"progressive_of_unread_bits",
             [] {
                 const std::vector<jpeg_scan_info> scans = {{3, {0, 1, 2}, 0, 0, 0, 0},
                                                            {1, {0}, 1, 63, 0, 1},
                                                            {1, {1}, 1, 63, 0, 0},
                                                            {1, {2}, 1, 63, 0, 0}};
                 return WriteJpeg(Photo(301, 203), {.progressive = true, .scans = scans});
             }},
        Left{"arithmetic", [] { return WriteJpeg(Photo(301, 203), {.arithmetic = true}); }},
        // Fewer than two bands start where an interval starts.
        Left{"restart_interval_longer_than_half_the_rows",
             [] { return WriteJpeg(Photo(320, 208), {.restartRows = 7}); }},
        Left{"cmyk", [] { return WriteJpeg(Photo(301, 203), {.space = JCS_CMYK}); }},
        // One table for all three components: a chunk's reading could be
        // in step a block or two off the MCU's start for ever.
        Left{"rgb_one_table", [] { return WriteJpeg(Photo(301, 203), {.space = JCS_RGB}); }},
        Left{"smaller_than_the_bound", PhotoJpeg, {}},
        // Each band is decoded from a copy of the header.
        Left{"header_longer_than_a_band_copies",
             [] {
                 const QByteArray app1 = QByteArray("\xff\xe1\xff\xff", 4) + QByteArray(65533, 'x');
                 return PhotoAfter(app1, 17);
             }},
        Left{"fill_bytes_longer_than_a_band_copies",
             [] { return PhotoAfter(QByteArray(1, '\xff'), 1100000); }},
        // Refused by the serial decode, before the split's own reading of
        // the header takes their cost.
        Left{"markers_beyond_the_budget",
             [] {
                 return PhotoAfter(QByteArray("\xff\xfe\0\2", 4),
                                   framework::JpegMarkerBudget::kMarkers);
             }},
        Left{"tables_beyond_the_budget",
             [] {
                 const QByteArray tables = QByteArray(17, '\0').repeated(3854);
                 return PhotoAfter(QByteArray("\xff\xc4\xff\xf0", 4) + tables, 17);
             }},
        Left{"cut_in_its_data", [] { return PhotoJpeg().left(PhotoJpeg().size() * 2 / 3); }},
        Left{"data_ending_at_a_restart_marker",
             [] {
                 QByteArray bytes = PhotoJpeg();
                 bytes[bytes.size() / 2] = char(0xff);
                 bytes[bytes.size() / 2 + 1] = char(0xd3);
                 return bytes;
             }},
        // A data byte FF written FF FF 00: libjpeg-turbo's fast path reads
        // it in a way a band cannot repeat.
        Left{"ff_written_with_fill_bytes",
             [] {
                 QByteArray bytes = PhotoJpeg();
                 const qsizetype stuffed =
                     bytes.indexOf(QByteArray("\xff\x00", 2), bytes.size() / 2);
                 return bytes.insert(stuffed, char(0xff));
             }},
        // libjpeg-turbo warns of a scan header that is not sequential's,
        // and decodes the band as it would the picture: with the warning.
        Left{"scan_header_libjpeg_warns_about",
             [] {
                 Crafted crafted = EvenBlocks();
                 crafted.spectralEnd = 62;
                 return crafted.Bytes();
             }},
        // libjpeg-turbo reads table numbers up to 15, and refuses those
        // past 3 only once it decodes.
        Left{"table_number_past_the_four",
             [] {
                 Crafted crafted = EvenBlocks();
                 crafted.scanTables = 0xf0;
                 return crafted.Bytes();
             }},
        // An odd chunk size: the second chunk starts between blocks.
        Left{"chunk_never_in_step",
             [] { return EvenBlocks().Bytes(); },
             {.minimumPixels = 0, .chunkBytes = 4095}},
        // A code no symbol has, which a widened DC table could read as one.
        Left{"code_no_symbol_has",
             [] {
                 Crafted crafted = EvenBlocks();
                 crafted.bits.replace(64 * 16 * 5, 8, "11111111");
                 return crafted.Bytes();
             }},
        // The first DC of the second row, 60000, is more than a band's
        // first difference can be.
        Left{"first_dc_out_of_reach",
             [] {
                 Crafted crafted;
                 crafted.dcCounts = {1, 1};
                 crafted.dcSymbols = {0, 15};
                 crafted.acCounts = {1};
                 crafted.acSymbols = {0};
                 const std::string up = "10"
                                        "111010100110000"
                                        "0"; // +30000, end of block
                 crafted.bits = up + up +
                                "00"
                                "00";
                 return crafted.Bytes();
             }}),
    [](const auto &info) { return std::string(info.param.name); });

// Damaged data may still read whole: then it decodes, split or not, to what
// the serial decode makes of it.
TEST(ParallelJpeg, DamagedDataDecodesToTheSerialPixels)
{
    const QByteArray bytes = Damaged(PhotoJpeg());
    const std::optional<QImage> parallel = Parallel(bytes);
    if (parallel) {
        EXPECT_TRUE(SamePixels(*parallel, framework::DecodeJpegSerially(bytes)));
    }
    EXPECT_TRUE(SamePixels(framework::DecodeJpeg(bytes), framework::DecodeJpegSerially(bytes)));
}

TEST(ParallelJpeg, ASingleThreadLeavesEveryFileToTheSerialDecode)
{
    const ThreadLimit limit(1);
    EXPECT_FALSE(Parallel(PhotoJpeg()));
}

// Measured with `graphics_bench crossover` on the 15 cores, otherwise idle:
// below half a megapixel the split decodes slower than one thread, and on
// two threads it gains nothing at any size.
TEST(ParallelJpeg, SplitsFromTheSizeItGainsOnAtItsThreadCount)
{
    struct Case
    {
        int width, height, threads;
        bool split;
    };
    for (const Case c : {Case{880, 600, 8, true}, Case{860, 600, 8, false}, Case{880, 600, 3, true},
                         Case{860, 600, 3, false}, Case{1800, 1200, 2, false}}) {
        if (ThreadPool::Instance()->Threads() < c.threads)
            continue;
        const ThreadLimit limit(c.threads);
        EXPECT_EQ(Parallel(WriteJpeg(Photo(c.width, c.height), {}), {}).has_value(), c.split)
            << c.width << " x " << c.height << " on " << c.threads << " threads";
    }
}

TEST(ParallelJpeg, ChunksThatFallIntoStepGiveTheSerialPixels)
{
    // The even-block file again, split where blocks start.
    const QByteArray bytes = EvenBlocks().Bytes();
    const std::optional<QImage> parallel =
        Parallel(bytes, {.minimumPixels = 0, .chunkBytes = 4096});
    ASSERT_TRUE(parallel);
    EXPECT_TRUE(SamePixels(*parallel, framework::DecodeJpegSerially(bytes)));
}

// A large photo, of many chunks and bands, chunked as a press chunks it
// (on two threads a press leaves it to the serial decode).
TEST(ParallelJpeg, ALargePhotoDecodesToTheSerialPixelsAtEveryThreadCount)
{
    const QByteArray bytes = WriteJpeg(Photo(2400, 1600, 7), {});
    const QImage serial = framework::DecodeJpegSerially(bytes);
    for (const int threads : {2, 3, 4, 8, 0}) {
        const ThreadLimit limit(threads);
        const std::optional<QImage> parallel = Parallel(bytes, {.minimumPixels = 0});
        ASSERT_TRUE(parallel) << threads << " threads";
        EXPECT_TRUE(SamePixels(*parallel, serial)) << threads << " threads";
    }
}

} // namespace

namespace {

// 20 MCUs across at 4:2:0 and 14 rows down, the last one partial.
QImage RestartPhoto()
{
    return Photo(320, 219, 3);
}

class RestartKind : public testing::TestWithParam<std::tuple<Kind, int>>
{};

// On one thread the press decodes serially; on more, in bands that start
// where intervals start.
TEST_P(RestartKind, DecodesToTheSerialPixels)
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

// The bytes with an FF before each of the markers that end intervals 3 and
// 4: libjpeg-turbo takes a run of FF before a marker as one.
QByteArray WithFillBeforeMarkers(QByteArray bytes);

const Kind kRestartKinds[] = {
    {"one_mcu", [] { return WriteJpeg(RestartPhoto(), {.restartMcus = 1}); }},
    {"quarter_row", [] { return WriteJpeg(RestartPhoto(), {.restartMcus = 5}); }},
    {"row", [] { return WriteJpeg(RestartPhoto(), {.restartRows = 1}); }},
    {"three_rows", [] { return WriteJpeg(RestartPhoto(), {.restartRows = 3}); }},
    // Intervals that end inside rows: a band starts every third row, and
    // every seventh.
    {"one_and_a_half_rows", [] { return WriteJpeg(RestartPhoto(), {.restartMcus = 30}); }},
    {"seven_mcus", [] { return WriteJpeg(RestartPhoto(), {.restartMcus = 7}); }},
    {"odd_size_row", [] { return WriteJpeg(Photo(301, 203), {.restartRows = 1}); }},
    {"422_row", [] { return WriteJpeg(RestartPhoto(), {.restartRows = 1, .lumaVertical = 1}); }},
    {"444_quarter_row",
     [] {
         return WriteJpeg(RestartPhoto(),
                          {.restartMcus = 10, .lumaHorizontal = 1, .lumaVertical = 1});
     }},
    {"440_row",
     [] {
         return WriteJpeg(RestartPhoto(),
                          {.restartRows = 1, .lumaHorizontal = 1, .lumaVertical = 2});
     }},
    {"grey_one_mcu",
     [] { return WriteJpeg(RestartPhoto(), {.space = JCS_GRAYSCALE, .restartMcus = 1}); }},
    {"optimised_row",
     [] { return WriteJpeg(RestartPhoto(), {.restartRows = 1, .optimize = true}); }},
    // One table for all three components goes to the serial decode only
    // without intervals.
    {"rgb_one_table_row",
     [] { return WriteJpeg(RestartPhoto(), {.space = JCS_RGB, .restartRows = 1}); }},
    {"fill_before_markers",
     [] { return WithFillBeforeMarkers(WriteJpeg(RestartPhoto(), {.restartRows = 1})); }},
    // Phones append their previews after the picture.
    {"picture_appended",
     [] {
         return WriteJpeg(RestartPhoto(), {.restartRows = 1}) +
                WriteJpeg(Photo(64, 48), {.restartMcus = 1});
     }},
};

INSTANTIATE_TEST_SUITE_P(, RestartKind,
                         testing::Combine(testing::ValuesIn(kRestartKinds),
                                          testing::Values(1, 2, 5, 15)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The offset of the FF of the marker that ends interval `interval`.
qsizetype RestartMarker(const QByteArray &bytes, int interval)
{
    qsizetype at = bytes.indexOf(QByteArray("\xff\xda", 2));
    for (int found = -1; at >= 0 && at + 1 < bytes.size(); ++at)
        if (bytes[at] == char(0xff) && (uchar(bytes[at + 1]) & 0xf8) == 0xd0 && ++found == interval)
            return at;
    ADD_FAILURE() << "no marker after interval " << interval;
    return 0;
}

QByteArray WithFillBeforeMarkers(QByteArray bytes)
{
    bytes.insert(RestartMarker(bytes, 4), char(0xff));
    return bytes.insert(RestartMarker(bytes, 3), "\xff\xff", 2);
}

// A row a interval, so that a marker lies in every band.
QByteArray RestartJpeg()
{
    return WriteJpeg(RestartPhoto(), {.restartRows = 1});
}

struct Corrupt
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Corrupt &c, std::ostream *os) { *os << c.name; }
};

class CorruptIntervals : public testing::TestWithParam<std::tuple<Corrupt, int>>
{};

// libjpeg-turbo reads such data with warnings, resyncing at the markers it
// finds: whatever it makes of them, the press shows that, from the serial
// decode.
TEST_P(CorruptIntervals, AreLeftToTheSerialDecode)
{
    const auto &[corrupt, threads] = GetParam();
    const QByteArray bytes = corrupt.bytes();
    const ThreadLimit limit(threads);
    EXPECT_FALSE(Parallel(bytes));
    EXPECT_FALSE(Parallel(bytes, {}));
    QImage serial;
    ASSERT_NO_THROW(serial = framework::DecodeJpegSerially(bytes));
    EXPECT_TRUE(SamePixels(framework::DecodeJpeg(bytes), serial));
}

const Corrupt kCorrupt[] = {
    {"marker_missing",
     [] {
         QByteArray bytes = RestartJpeg();
         return bytes.remove(RestartMarker(bytes, 5), 2);
     }},
    {"marker_misnumbered",
     [] {
         QByteArray bytes = RestartJpeg();
         bytes[RestartMarker(bytes, 5) + 1] = char(0xd0 + 7);
         return bytes;
     }},
    {"marker_repeated",
     [] {
         QByteArray bytes = RestartJpeg();
         const qsizetype at = RestartMarker(bytes, 5);
         return bytes.insert(at, bytes.mid(at, 2));
     }},
    {"every_marker_rst0",
     [] {
         QByteArray bytes = RestartJpeg();
         for (int i = 0; i < 12; ++i)
             bytes[RestartMarker(bytes, i) + 1] = char(0xd0);
         return bytes;
     }},
    // The markers' count and numbers are right, but interval 5 is cut
    // short and 6 runs long.
    {"marker_inside_an_interval",
     [] {
         QByteArray bytes = RestartJpeg();
         const qsizetype five = RestartMarker(bytes, 4) + 2;
         const qsizetype six = RestartMarker(bytes, 5);
         const QByteArray marker = bytes.mid(six, 2);
         bytes.remove(six, 2);
         return bytes.insert(five + (six - five) / 2, marker);
     }},
    {"interval_with_bytes_to_spare",
     [] {
         QByteArray bytes = RestartJpeg();
         return bytes.insert(RestartMarker(bytes, 5), QByteArray(40, 0x55));
     }},
    {"interval_cut_short",
     [] {
         QByteArray bytes = RestartJpeg();
         const qsizetype at = RestartMarker(bytes, 5);
         return bytes.remove(at - 60, 60);
     }},
    {"comment_before_the_end",
     [] {
         QByteArray bytes = RestartJpeg();
         return bytes.insert(bytes.size() - 2, QByteArray("\xff\xfe\0\4ok", 6));
     }},
    {"cut_in_its_data", [] { return RestartJpeg().left(RestartJpeg().size() * 2 / 3); }},
    {"cut_after_a_marker",
     [] {
         const QByteArray bytes = RestartJpeg();
         return bytes.left(RestartMarker(bytes, 8) + 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(, CorruptIntervals,
                         testing::Combine(testing::ValuesIn(kCorrupt), testing::Values(2, 5, 15)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A photo of a phone's size and intervals, as a press decodes it at each
// thread count that splits it (two do not).
TEST(ParallelJpeg, ALargeRestartPhotoDecodesToTheSerialPixelsAtEveryThreadCount)
{
    const QByteArray bytes = WriteJpeg(Photo(2400, 1600, 7), {.restartMcus = 150 / 2});
    const QImage serial = framework::DecodeJpegSerially(bytes);
    for (const int threads : {3, 5, 15}) {
        const ThreadLimit limit(threads);
        const std::optional<QImage> parallel = Parallel(bytes, {});
        ASSERT_TRUE(parallel) << threads << " threads";
        EXPECT_TRUE(SamePixels(*parallel, serial)) << threads << " threads";
    }
}

} // namespace

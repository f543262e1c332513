// SPDX-License-Identifier: MIT

// Whatever file lies where the picture should be, loading it ends in the
// right pixels or the right error.
#include "graphics/EFOpenError.h"
#include "graphics/TWICImage.h"
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/JpegWriter.h"
#include "support/Printers.h"
#include "support/ProcessMemory.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each row holds a function rather than the bytes themselves, so a picture is made when its test
// runs and not while the parameters are registered. Lambdas without captures convert to such a
// pointer.
struct Bad
{
    const char *name;
    QByteArray (*bytes)();
    bool mayRecover; // a decoder may draw what it could read
    // Googletest finds this by the argument's type and prints the case's name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const Bad &c, std::ostream *os) { *os << c.name; }
};

class BadPicture : public Composition, public testing::WithParamInterface<Bad>
{};

// A row that may not recover must give the invalid-picture error and leave the area white. One
// that may recover can also end without an error, and then its pixels are not checked; if it does
// report an error, the same two conditions hold.
TEST_P(BadPicture, IsReportedOrDrawnAsRecoveredNeverACrash)
{
    Write(GetParam().bytes());
    const QString error = Compose();
    if (!GetParam().mayRecover || !error.isEmpty()) {
        EXPECT_EQ(error, kInvalid);
        EXPECT_TRUE(AllWhite(Area()));
    }
}

// The case cut in half calls this twice, measuring one result and cutting the other, which works
// because the same picture and quality encode to the same bytes.
QByteArray SmoothJpeg()
{
    return Encode(Smooth(64, 48), "JPEG", 90);
}

INSTANTIATE_TEST_SUITE_P(
    , BadPicture,
    testing::Values(Bad{"empty", [] { return QByteArray(); }, false},
                    Bad{"random",
                        [] {
                            // The fixed seed gives the same bytes on each run, so a failure can be
                            // repeated.
                            std::mt19937 random(7);
                            QByteArray bytes(4096, Qt::Uninitialized);
                            for (char &c : bytes)
                                c = char(random());
                            return bytes;
                        },
                        false},
                    Bad{"jpeg_signature_only", [] { return SmoothJpeg().left(3); }, false},
                    // Cut in its tables, before the frame's first scan.
                    Bad{"jpeg_cut_in_half",
                        [] { return SmoothJpeg().left(SmoothJpeg().size() / 2); }, false},
                    Bad{"jpeg_corrupt_body",
                        [] {
                            QByteArray bytes = SmoothJpeg();
                            // Inverting a byte always changes it. The damage touches every seventh
                            // byte from the half up to three quarters of the file: of 700 bytes
                            // these would be 350, 357 and so on up to 518. The start and the last
                            // quarter stay whole.
                            for (qsizetype i = bytes.size() / 2; i < bytes.size() * 3 / 4; i += 7)
                                bytes[i] = char(~bytes[i]);
                            return bytes;
                        },
                        true},
                    // Qt's reader left the missing rows uninitialised.
                    Bad{"bmp_cut_short", [] { return Encode(Blocks(), "BMP").chopped(20); }, false},
                    // Found by the fuzzer: a screen of no size and a frame of
                    // 128 megapixels, of which no row is there.
                    Bad{"gif_frame_without_a_row",
                        [] {
                            return QByteArray::fromHex("474946383961000000002000202c00000000101e"
                                                       "0441a804411031411004");
                        },
                        false},
                    Bad{"png_cut_in_half",
                        [] {
                            const QByteArray png = Encode(Smooth(64, 48), "PNG");
                            return png.left(png.size() / 2);
                        },
                        true}),
    [](const auto &info) { return std::string(info.param.name); });

// The picture a row should show comes either from `expected` or, where that is null, from Qt's own
// decoding of the same bytes.
struct Good
{
    const char *name;
    QByteArray (*bytes)();
    QImage (*expected)(); // null: as Qt decodes the file
    friend void PrintTo(const Good &c, std::ostream *os) { *os << c.name; }
};

class GoodPicture : public Composition, public testing::WithParamInterface<Good>
{};

TEST_P(GoodPicture, IsDrawnByItsContent)
{
    // The bytes are made once, so the file that is loaded and the one Qt decodes below are the
    // same.
    const QByteArray bytes = GetParam().bytes();
    Write(bytes);
    ASSERT_EQ(Compose(), QString());
    // Qt's result may be grey or in another layout, so it is brought to RGB32, the format of the
    // other references.
    const QImage expected = GetParam().expected
                                ? GetParam().expected()
                                : QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    // Qt returns a null picture for a file it cannot decode, and converting that gives null again.
    // Stopping here keeps a missing reference from being compared.
    ASSERT_FALSE(expected.isNull());
    const reference::Deviation d = reference::Compare(Area(), expected);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);
}

// The JPEG rows pass null: their compression changes pixels, and measuring against Qt's decoding
// of the same file keeps that loss out of the deviation. The text after the last row names each
// test, so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , GoodPicture,
    testing::Values(
        Good{"png", [] { return Encode(Blocks(), "PNG"); }, Blocks},
        Good{"bmp", [] { return Encode(Blocks(), "BMP"); }, Blocks},
        Good{"tiff", [] { return Encode(Blocks(), "TIFF"); }, Blocks},
        Good{"webp_lossless", [] { return Encode(Blocks(), "WEBP", 100); }, Blocks},
        // Qt writes no GIF: this one is kept with the tests.
        Good{"gif", [] { return Fixture("blocks.gif"); }, Blocks},
        Good{"animated_gif_first_frame", [] { return Fixture("animated.gif"); }, Blocks},
        Good{"png_16_bit",
             [] { return Encode(Blocks().convertToFormat(QImage::Format_RGBA64), "PNG"); }, Blocks},
        Good{"jpeg_baseline", [] { return Encode(Smooth(64, 48), "JPEG", 90); }, nullptr},
        Good{"jpeg_progressive", [] { return Encode(Smooth(64, 48), "JPEG", 90, true); }, nullptr},
        Good{"jpeg_greyscale",
             [] {
                 // From a greyscale picture Qt writes a JPEG of one component instead of three.
                 return Encode(Smooth(64, 48).convertToFormat(QImage::Format_Grayscale8), "JPEG",
                               90);
             },
             nullptr},
        Good{"jpeg_cmyk", [] { return Fixture("cmyk.jpg"); }, nullptr},
        Good{"jpeg_cmyk_written_by_libjpeg",
             [] { return WriteJpeg(Smooth(64, 48), {.space = JCS_CMYK}); }, nullptr},
        Good{"jpeg_ycck", [] { return WriteJpeg(Smooth(64, 48), {.space = JCS_YCCK}); }, nullptr},
        Good{"jpeg_cmyk_progressive",
             [] { return WriteJpeg(Smooth(64, 48), {.space = JCS_CMYK, .progressive = true}); },
             nullptr},
        Good{"jpeg_rgb", [] { return WriteJpeg(Smooth(64, 48), {.space = JCS_RGB}); }, nullptr},
        Good{"jpeg_arithmetic", [] { return WriteJpeg(Smooth(64, 48), {.arithmetic = true}); },
             nullptr},
        Good{"jpeg_arithmetic_progressive",
             [] { return WriteJpeg(Smooth(64, 48), {.progressive = true, .arithmetic = true}); },
             nullptr},
        Good{"jpeg_restart_intervals", [] { return WriteJpeg(Smooth(64, 48), {.restartRows = 1}); },
             nullptr},
        Good{"jpeg_progressive_restart_intervals",
             [] { return WriteJpeg(Smooth(64, 48), {.progressive = true, .restartRows = 1}); },
             nullptr},
        Good{"jpeg_422",
             [] { return WriteJpeg(Smooth(64, 48), {.lumaHorizontal = 2, .lumaVertical = 1}); },
             nullptr},
        Good{"jpeg_444",
             [] { return WriteJpeg(Smooth(64, 48), {.lumaHorizontal = 1, .lumaVertical = 1}); },
             nullptr},
        // Qt's reader drew it, as libjpeg skips the stray bytes.
        Good{"jpeg_stray_bytes_after_its_start",
             [] {
                 // The three bytes go between the two-byte start marker and the next marker. None
                 // of them is 0xff, so none can pass for the beginning of a marker. Their length
                 // is given because the first is zero and would end a plain C string.
                 const QByteArray jpeg = Encode(Smooth(64, 48), "JPEG", 90);
                 return jpeg.left(2) + QByteArray("\0\x13\x37", 3) + jpeg.mid(2);
             },
             nullptr},
        Good{"jpeg_one_pixel", [] { return Encode(Smooth(1, 1), "JPEG", 90); }, nullptr},
        Good{"jpeg_ten_thousand_by_one", [] { return Encode(Smooth(10000, 1), "JPEG", 90); },
             nullptr},
        // libjpeg draws what the file holds and grey below, as Qt's reader
        // does.
        Good{"jpeg_cut_in_its_scan",
             [] {
                 // At 640 x 480 the scan far outweighs the tables, so three fifths of the file
                 // ends inside the scan. The 64 x 48 picture cut in half above ends before its
                 // scan and is refused instead.
                 const QByteArray jpeg = Encode(Smooth(640, 480), "JPEG", 90);
                 return jpeg.left(jpeg.size() * 3 / 5);
             },
             nullptr},
        Good{"one_pixel",
             [] {
                 QImage dot(1, 1, QImage::Format_RGB32);
                 dot.fill(qRgb(10, 200, 30));
                 return Encode(dot, "PNG");
             },
             nullptr},
        Good{"ten_thousand_by_one", [] { return Encode(Smooth(10000, 1), "PNG"); }, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Composition, TheFirstFrameOfAnAnimationIsDrawnAndNotTheSecond)
{
    Write(Fixture("animated.gif"));
    ASSERT_EQ(Compose(), QString());
    EXPECT_LE(reference::Compare(Area(), Blocks()).flat, 1);
    // Blocks turned by half a circle must be far off, which also shows that the comparison can
    // tell the two pictures apart.
    EXPECT_GT(reference::Compare(Area(), Blocks().mirrored(true, true)).flat, 100);
}

// Premultiplied colour over what is there: white on the first press.
TEST_F(Composition, TransparencyBlendsOverTheArea)
{
    // One colour throughout, so a pixel's result depends only on whether one drawing or both cover
    // it, not on sampling.
    QImage glass(4, 4, QImage::Format_ARGB32);
    glass.fill(qRgba(255, 0, 0, 128));
    Write(Encode(glass, "PNG"));
    ASSERT_EQ(Compose(), QString());
    const double a = 128 / 255.0;
    // With alpha 128 this is 255 - 128 = 127.
    const double under = 255 * (1 - a);              // green and blue over white
    // The overlay is drawn at 150 of 255 on top of the glass's own alpha: 0.502 * 150 / 255 is
    // about 0.295, which leaves 127 * 0.705, about 89.5.
    const double over = under * (1 - a * 150 / 255); // the overlay over that
    // These points lie left of or above the half-size drawing in the bottom right corner, so only
    // the first drawing reaches them.
    for (const QPoint p : {QPoint(20, 20), QPoint(100, 200), QPoint(300, 60)}) {
        // White and the glass both have full red, so blending leaves it at 255: 127 from the white
        // and 128 from the glass.
        EXPECT_EQ(qRed(Area().pixel(p)), 255);
        EXPECT_NEAR(qGreen(Area().pixel(p)), under, 1.5);
        EXPECT_NEAR(qBlue(Area().pixel(p)), under, 1.5);
    }
    // Both points are inside the half-size drawing, where the glass is blended a second time.
    for (const QPoint p : {QPoint(200, 150), QPoint(330, 230)}) {
        EXPECT_EQ(qRed(Area().pixel(p)), 255);
        EXPECT_NEAR(qGreen(Area().pixel(p)), over, 1.5);
    }
}

TEST_F(Composition, AFiftyMegapixelPhotoIsDrawn)
{
    // 8660 x 5774 is 50,002,840 pixels.
    const QImage photo = Smooth(8660, 5774);
    Write(Encode(photo, "JPEG", 90));
    ASSERT_EQ(Compose(), QString());
    // The reference is the written file read back by Qt, not `photo`, so that the loss of the
    // encoding does not count as a deviation.
    const reference::Deviation d = reference::Compare(Area(), QImage(Path()));
    EXPECT_LE(d.other, 4);
}

// libjpeg's marker reader costs a call for each marker outside the scans'
// data and a parse for each table byte, wherever it meets them.
TEST_F(Composition, JpegMarkersBeyondTheBudgetAreRefusedWhereverTheReaderMeetsThem)
{
    using framework::JpegMarkerBudget;
    const QByteArray restart("\xff\xd0", 2), comment("\xff\xfe\0\2", 4);
    for (const JpegPlace place : {JpegPlace::Header, JpegPlace::BetweenScans,
                                  JpegPlace::AfterTheScan, JpegPlace::BehindAStrayByte}) {
        for (const QByteArray &segment : {restart, comment}) {
            SCOPED_TRACE(std::to_string(int(place)) + " " + segment.toHex().toStdString());
            Write(JpegWithSegments(segment, JpegMarkerBudget::kMarkers / 2, place));
            EXPECT_EQ(Compose(), QString());
            Write(JpegWithSegments(segment, JpegMarkerBudget::kMarkers, place));
            EXPECT_EQ(Compose(), kInvalid);
        }
        // Tables: a few large segments, or many empty ones.
        SCOPED_TRACE(int(place));
        Write(JpegWithSegments(EmptyHuffmanTables(), 8, place));
        EXPECT_EQ(Compose(), QString());
        Write(JpegWithSegments(EmptyHuffmanTables(), 17, place));
        EXPECT_EQ(Compose(), kInvalid);
        Write(JpegWithSegments(kEmptyHuffmanSegment, JpegMarkerBudget::kTableBytes / 8, place));
        EXPECT_EQ(Compose(), QString());
        Write(JpegWithSegments(kEmptyHuffmanSegment, JpegMarkerBudget::kTableBytes / 4, place));
        EXPECT_EQ(Compose(), kInvalid);
    }
}

// The entropy decoder's resync of a restart interval reads markers one by
// one, as the marker reader does.
TEST_F(Composition, RestartMarkersAJpegResyncsPastCountAsMarkers)
{
    Write(JpegWithRestartMarkersBehind(1000));
    EXPECT_EQ(Compose(), QString());
    Write(JpegWithRestartMarkersBehind(framework::JpegMarkerBudget::kMarkers));
    EXPECT_EQ(Compose(), kInvalid);
}

// The markers and table bytes of a baseline file written by libjpeg, as the
// budget counts them: those of its header, its start, its scan and its end.
framework::JpegMarkerBudget Spent(const QByteArray &jpeg)
{
    framework::JpegMarkerBudget spent{3, 0};
    for (qsizetype at = 2; uchar(jpeg[at + 1]) != 0xda;) {
        const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        ++spent.markers;
        if (QByteArray("\xc4\xcc\xdb\xdd", 4).contains(jpeg[at + 1]))
            spent.tableBytes += 2 + length;
        at += 2 + length;
    }
    return spent;
}

TEST_F(Composition, AJpegOfAllTheMarkersAndTablesAllowedIsDrawnAndOfOneMoreRefused)
{
    using framework::JpegMarkerBudget;
    const JpegMarkerBudget own = Spent(WriteJpeg(Smooth(16, 16), {}));
    const QByteArray comment("\xff\xfe\0\2", 4);
    const qsizetype markers = JpegMarkerBudget::kMarkers - own.markers;
    Write(JpegWithSegments(comment, markers, JpegPlace::Header));
    EXPECT_EQ(Compose(), QString());
    Write(JpegWithSegments(comment, markers + 1, JpegPlace::Header));
    EXPECT_EQ(Compose(), kInvalid);

    // Empty table segments of four bytes, after one of a table whose
    // length makes up the rest.
    const qint64 tableBytes = JpegMarkerBudget::kTableBytes - own.tableBytes;
    const int codes = int(tableBytes % 4 + 3) % 4 + 4;
    QByteArray table("\xff\xc4", 2);
    table += char(0);
    table += char(2 + 17 + codes);
    table += char(0x10);
    table += QByteArray(7, '\0') + char(codes) + QByteArray(8, '\0') + QByteArray(codes, '\1');
    ASSERT_EQ((tableBytes - table.size()) % 4, 0);
    const qsizetype empty = qsizetype(tableBytes - table.size()) / 4;
    for (const qsizetype more : {0, 1}) {
        Write(JpegWithSegments(table + kEmptyHuffmanSegment.repeated(empty + more), 1,
                               JpegPlace::Header));
        EXPECT_EQ(Compose(), more ? kInvalid : QString());
    }
}

// A progressive file keeps libjpeg's coefficients of the whole picture
// beside its bitmap, 6 bytes a pixel at 4:4:4: those over 256 MiB are
// refused from the header, before libjpeg takes memory for them.
TEST_F(Composition, AJpegWhoseCoefficientsWouldTakeTooMuchMemoryIsRefusedFromItsHeader)
{
    QByteArray bytes =
        WriteJpeg(Smooth(16, 16), {.progressive = true, .lumaHorizontal = 1, .lumaVertical = 1});
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    ASSERT_GT(frame, 0);
    // 7000 x 7000: 294 MB of coefficients, a bitmap of 196 MB.
    for (const qsizetype at : {frame + 5, frame + 7}) {
        bytes[at] = char(7000 >> 8);
        bytes[at + 1] = char(7000 & 0xff);
    }
    Write(bytes);
    ResetPeakMemory();
    const qint64 before = StatusKiB("VmRSS:");
    EXPECT_EQ(Compose(), kInvalid);
    EXPECT_LT(StatusKiB("VmHWM:") - before, 64 * 1024);
}

// Each scan reads bits of each coefficient that no scan before it read;
// libjpeg decodes a scan out of order all the same, a pass over its blocks.
QByteArray WithScanRepeated(const QByteArray &jpeg, int scan)
{
    qsizetype start = -1;
    for (int i = 0; i <= scan; ++i)
        start = jpeg.indexOf("\xff\xda", start + 1);
    qsizetype end = start + 2 + (uchar(jpeg[start + 2]) << 8 | uchar(jpeg[start + 3]));
    while (!(uchar(jpeg[end]) == 0xff && uchar(jpeg[end + 1]) != 0 &&
             (uchar(jpeg[end + 1]) < 0xd0 || uchar(jpeg[end + 1]) > 0xd7)))
        ++end;
    return jpeg.left(end) + jpeg.mid(start, end - start) + jpeg.mid(end);
}

TEST_F(Composition, AJpegOfScansOutOfOrderIsRefused)
{
    struct Case
    {
        const char *name;
        QByteArray jpeg;
        int scan;
    };
    const QImage picture = Smooth(64, 48);
    // libjpeg's own order: the first scan of the luma's first AC
    // coefficients, and the last of all, its last bits.
    const QByteArray progressive = WriteJpeg(picture, {.progressive = true});
    // Whole coefficients in one scan, which libjpeg does not warn of when
    // read again, and a component's sequential scan.
    const QByteArray whole =
        WriteJpeg(picture.convertToFormat(QImage::Format_Grayscale8),
                  {.space = JCS_GRAYSCALE, .scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}}});
    const QByteArray sequential = WriteJpeg(
        picture, {.scans = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}}});
    const Case cases[] = {{"first_bits_again", progressive, 1},
                          {"last_bits_again", progressive, 9},
                          {"whole_coefficients_again", whole, 1},
                          {"sequential_component_again", sequential, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.jpeg);
        EXPECT_EQ(Compose(), QString());
        Write(WithScanRepeated(c.jpeg, c.scan));
        EXPECT_EQ(Compose(), kInvalid);
    }
}

// A header that claims a huge picture is refused before any pixel memory is
// taken for it.
class HugeHeader : public Composition, public testing::WithParamInterface<const char *>
{};

TEST_P(HugeHeader, IsRefusedFromTheHeader)
{
    QByteArray bytes;
    // The string_view makes this compare the text; two plain pointers would be compared by
    // address.
    if (GetParam() == std::string_view("PNG")) {
        bytes = Encode(Smooth(16, 16), "PNG");
        // IHDR's width and height, then its CRC over type and data.
        const quint32 side = qToBigEndian(quint32(60000));
        // Eight bytes of signature, four of chunk length and four of chunk type come first, so the
        // width is at 16 and the height at 20.
        bytes.replace(16, 4, reinterpret_cast<const char *>(&side), 4);
        bytes.replace(20, 4, reinterpret_cast<const char *>(&side), 4);
        quint32 crc = 0xffffffff;
        // Bytes 12 to 28 are the chunk's type and its 13 bytes of data. With a stale checksum the
        // file could be refused as damaged, and the test would say nothing about its size.
        for (int i = 12; i < 29; ++i) {
            crc ^= quint8(bytes[i]);
            // One step per bit, lowest first. Subtracting the low bit from zero gives a mask of
            // all ones or all zeros, so the polynomial is applied only when that bit is set.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
        }
        // The checksum is stored inverted and with its highest byte first.
        const quint32 stored = qToBigEndian(~crc);
        bytes.replace(29, 4, reinterpret_cast<const char *>(&stored), 4);
    } else {
        bytes = Encode(Smooth(16, 16), "JPEG", 90);
        // The frame header's height and width follow its marker, length and
        // precision.
        const qsizetype sof = bytes.indexOf("\xff\xc0");
        // A missing marker gives -1, and the writes below would then land in the wrong place.
        ASSERT_GT(sof, 0);
        for (const qsizetype at : {sof + 5, sof + 7}) {
            // 60000 is 0xea60, written as 0xea and then 0x60. JPEG has no checksum over its
            // header, so nothing else needs changing.
            bytes[at] = char(60000 >> 8);
            bytes[at + 1] = char(60000 & 0xff);
        }
    }
    QBuffer header(&bytes);
    // Qt reads the size from the header without decoding. This shows that the patched header is
    // still readable, so the refusal below is not owed to a broken one.
    ASSERT_EQ(QImageReader(&header).size(), QSize(60000, 60000));
    Write(bytes);

    // The peak is reset only after the file has been made, so that encoding it and reading its
    // header do not count.
    ResetPeakMemory();
    const qint64 before = StatusKiB("VmRSS:");
    EXPECT_EQ(Compose(), kInvalid);
    // Both figures are in KiB, so the load may add less than 64 MiB. The pixels at four bytes each
    // would take 14.4 thousand million bytes.
    EXPECT_LT(StatusKiB("VmHWM:") - before, 64 * 1024);
}

// The test body compares with "PNG" and treats any other value as JPEG.
INSTANTIATE_TEST_SUITE_P(, HugeHeader, testing::Values("PNG", "JPEG"));

// A picture of the largest side is drawn, one a pixel longer refused, by
// each decoder: its library would read it.
TEST_F(Composition, APictureOfMoreThanTheLargestSideIsRefusedAndOneAtItDrawn)
{
    struct Case
    {
        const char *format;
        QSize size;
        bool drawn;
    };
    // libjpeg reads no more than 65500 a side.
    const Case cases[] = {{"PNG", {65535, 2}, true},  {"PNG", {2, 65535}, true},
                          {"PNG", {65536, 2}, false}, {"PNG", {2, 65536}, false},
                          {"BMP", {65535, 2}, true},  {"BMP", {65536, 2}, false},
                          {"JPEG", {65500, 8}, true}, {"JPEG", {8, 65500}, true}};
    for (const Case &c : cases) {
        // The loop goes on after a failed expectation, so this names the row in the message.
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size.width()) + " x " +
                     std::to_string(c.size.height()));
        Write(Encode(Smooth(c.size.width(), c.size.height()), c.format, 90));
        if (c.drawn) {
            EXPECT_EQ(Compose(), QString());
            EXPECT_FALSE(AllWhite(Area()));
        } else {
            EXPECT_EQ(Compose(), kInvalid);
        }
    }
}

// Run as root, the check needs a process of its own that gives up root.
TEST_F(Composition, AFileWithoutReadPermissionIsReported)
{
    Write(Encode(Blocks(), "PNG"));
    // Not even the owner may read the file now.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFile::WriteOwner));
    // The folder open to all, so that only the file's own permission stops
    // the read.
    ASSERT_TRUE(QFile::setPermissions(QFileInfo(Path()).path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther));
    const QString expected =
        EFOpenError(Path(), QString::fromLocal8Bit(std::strerror(EACCES))).Message();
    // Gives the message of the error, or an empty string if the load succeeds. That never equals
    // the expected text, so a file read against its permissions fails the test.
    auto attempt = [&] {
        TWICImage picture;
        try {
            picture.LoadFromFile(Path());
        } catch (const EFOpenError &error) {
            return error.Message();
        }
        return QString();
    };
    // Permission bits do not stop root from reading, so only an ordinary user can run the check in
    // this process.
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), expected);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on each path, so it neither goes on with the remaining tests nor
    // runs the exit handlers and flushes the buffers it copied from its parent.
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(attempt() == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit; a child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop root; 1: wrong or no error";
}

TEST_F(Composition, AFileBeingAppendedToIsDrawnOrReportedOnEveryLoad)
{
    // The picture is complete before the writer starts, so what is appended follows its last
    // chunk.
    Write(Encode(Smooth(640, 480), "PNG"));
    // Written by this thread and read by the writer, so it has to be atomic.
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        std::ofstream out(Path().toStdString(), std::ios::app | std::ios::binary);
        const std::string chunk(1024, '\x5a');
        while (!stop) {
            // Flushing each chunk makes the file grow during the loads instead of in the stream's
            // buffer.
            out << chunk << std::flush;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 30; ++i) {
        const QString error = Compose();
        // An expectation and not an assertion: returning from here would destroy a thread that is
        // still joinable, which ends the whole program.
        EXPECT_TRUE(error.isEmpty() || error == kInvalid) << error.toStdString();
    }
    // Set before the join, which would otherwise wait forever for the writer's loop.
    stop = true;
    writer.join();
}

} // namespace

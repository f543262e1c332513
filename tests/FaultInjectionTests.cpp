// SPDX-License-Identifier: MIT

// A machine that says no: threads that cannot start, memory that is refused,
// an address-space limit, a pids cgroup and a memory cgroup too small for
// the picture. Each case runs a copy of this executable (started with
// --presses), which builds the main window, lets the fault in once it is
// idle, presses the button for each picture in turn and reports what each
// press showed; the copy must end by itself, whatever the machine refused,
// and the press after the fault must work. The preload
// (support/refuse_resources.cpp) refuses threads, mappings and allocations
// when asked.
#include "Unit1.h"
#include "application/FormBuilder.h"
#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "support/ModalBoxWatcher.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// ---- the pictures ----

// Written as its name ends: .jpg, .png or .tif.
struct Picture
{
    const char *name;
    int width;
    int height;
    QRgb colour;
    int noise; // up to this much off the colour in each channel, at random
    bool progressive = false;
    int restartRows = 0; // a JPEG's restart interval, in MCU rows
    friend void PrintTo(const Picture &p, std::ostream *os) { *os << p.name; }
};

// Small, serial; a few megapixels of noisy data, split across the threads
// in bands worth many chunks; 48 megapixels of one colour, whose file is
// small and whose bitmap is not.
constexpr Picture kSmall{"small.jpg", 16, 16, qRgb(0, 160, 0), 0};
constexpr Picture kSplit{"split.jpg", 2000, 1500, qRgb(40, 70, 190), 30};
// Split at its restart markers.
constexpr Picture kSplitAtMarkers{
    "split-at-markers.jpg", 2000, 1500, qRgb(190, 70, 40), 30, false, 1};
constexpr Picture kLarge{"large.jpg", 8000, 6000, qRgb(200, 30, 30), 0};
// Its scans are read whole into libjpeg's coefficients, 137 MiB, before a
// row is written.
constexpr Picture kLargeProgressive{"large-progressive.jpg", 8000, 6000,
                                    qRgb(30, 30, 200),       0,    true};
// The formats the program decodes itself, or through libtiff, with the
// same 183 MiB bitmap.
constexpr Picture kLargePng{"large.png", 8000, 6000, qRgb(30, 200, 30), 0};
constexpr Picture kSmallPng{"small.png", 16, 16, qRgb(200, 200, 0), 0};
constexpr Picture kLargeTiff{"large.tif", 8000, 6000, qRgb(200, 30, 200), 0};
constexpr Picture kSmallTiff{"small.tif", 16, 16, qRgb(0, 200, 200), 0};
// Uncompressed: its file alone, 137 MiB, is more than the room.
constexpr Picture kLargeBmp{"large.bmp", 8000, 6000, qRgb(30, 120, 220), 0};
constexpr Picture kSmallBmp{"small.bmp", 16, 16, qRgb(220, 120, 30), 0};
// A frame of one pixel on a screen of the picture's size, which is the
// bitmap, in the background colour.
constexpr Picture kLargeGif{"large.gif", 8000, 6000, qRgb(120, 220, 30), 0};
constexpr Picture kSmallGif{"small.gif", 16, 16, qRgb(120, 30, 220), 0};

// One row of RGB samples: the colour, and noise drawn from `random`.
std::vector<unsigned char> RowOf(const Picture &picture, std::mt19937 &random)
{
    std::uniform_int_distribution<int> off(-picture.noise, picture.noise);
    std::vector<unsigned char> row(std::size_t(picture.width) * 3);
    const int channels[] = {qRed(picture.colour), qGreen(picture.colour), qBlue(picture.colour)};
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] =
            (unsigned char)std::clamp(channels[i % 3] + (picture.noise ? off(random) : 0), 0, 255);
    return row;
}

// Written a row at a time, so that not even the large one takes much
// memory here.
QByteArray WriteJpeg(const Picture &picture)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (picture.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = picture.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::mt19937 random(7);
    while (info.next_scanline < info.image_height) {
        std::vector<unsigned char> row = RowOf(picture, random);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// An RGB PNG, a row at a time, fast: each row is the one above it.
QByteArray WritePng(const Picture &picture)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        const auto big32 = [](quint32 v) {
            const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(bytes, 4);
        };
        png += big32(quint32(data.size())) + body +
               big32(quint32(
                   crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    };
    QByteArray header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = char(picture.width >> (24 - 8 * i));
        header[4 + i] = char(picture.height >> (24 - 8 * i));
    }
    header[8] = 8; // bits a sample
    header[9] = 2; // RGB
    chunk("IHDR", header);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    std::mt19937 random(7);
    std::vector<unsigned char> row = RowOf(picture, random);
    row.insert(row.begin(), 0);                         // no filter
    const std::vector<unsigned char> up(row.size(), 0); // filter 2, no change: all zero
    std::vector<unsigned char> out(1 << 16);
    QByteArray compressed;
    for (int y = 0; y <= picture.height; ++y) {
        std::vector<unsigned char> in = y == 0 ? row : up;
        if (y > 0)
            in[0] = 2;
        stream.next_in = y < picture.height ? in.data() : nullptr;
        stream.avail_in = y < picture.height ? uInt(in.size()) : 0;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, y < picture.height ? Z_NO_FLUSH : Z_FINISH);
            compressed.append(reinterpret_cast<const char *>(out.data()),
                              qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

// An RGB TIFF in deflate strips of 64 rows, a row at a time.
QByteArray WriteTiff(const Picture &picture, const QString &path)
{
    TIFF *const tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, quint32(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, quint32(picture.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    std::mt19937 random(7);
    bool written = true;
    for (int y = 0; y < picture.height; ++y) {
        std::vector<unsigned char> row = RowOf(picture, random);
        written = TIFFWriteScanline(tiff, row.data(), quint32(y), 0) >= 0 && written;
    }
    TIFFClose(tiff);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 24-bit BMP, bottom-up.
QByteArray WriteBmp(const Picture &picture)
{
    std::mt19937 random(7);
    std::vector<unsigned char> row = RowOf(picture, random);
    for (std::size_t i = 0; i + 2 < row.size(); i += 3)
        std::swap(row[i], row[i + 2]); // blue first
    row.resize((row.size() + 3) / 4 * 4);
    const quint32 pixels = quint32(row.size()) * quint32(picture.height);
    QByteArray bmp(54, '\0');
    const auto put = [&bmp](int at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + i] = char(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54 + pixels, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(picture.width), 4);
    put(22, quint32(picture.height), 4);
    put(26, 1, 2);  // planes
    put(28, 24, 2); // bits a pixel
    bmp.reserve(54 + qsizetype(pixels));
    for (int y = 0; y < picture.height; ++y)
        bmp.append(reinterpret_cast<const char *>(row.data()), qsizetype(row.size()));
    return bmp;
}

// A screen of the picture's size in its colour, the first of two in the
// palette and the background, with a frame of one pixel of it.
QByteArray WriteGif(const Picture &picture)
{
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif += char(value & 0xff);
        gif += char(value >> 8);
    };
    put16(picture.width);
    put16(picture.height);
    gif += char(0x80); // a palette of two colours
    gif += '\0';       // the background, colour 0
    gif += '\0';
    gif += char(qRed(picture.colour));
    gif += char(qGreen(picture.colour));
    gif += char(qBlue(picture.colour));
    gif += QByteArray(3, '\0');
    gif += ',';
    put16(0);
    put16(0);
    put16(1);
    put16(1);
    gif += '\0';
    // Codes of 2 + 1 bits, from the lowest bit: clear (4), colour 0 and
    // end (5), in one block of two bytes; then the trailer.
    const char data[] = {2, 2, 0x44, 0x01, 0, 0x3b};
    gif += QByteArray(data, sizeof data);
    return gif;
}

// ---- the copy that presses ----

// The preload's controls; null where it is not loaded.
template <class Function> Function Control(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

bool WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    file.flush();
    return bool(file);
}

std::optional<long long> ReadNumber(const std::string &path)
{
    std::ifstream file(path);
    long long value = 0;
    if (file >> value)
        return value;
    return std::nullopt;
}

// Lets the fault in: "threads N", "mappings BYTES", "new BYTES",
// "address-space MIB", "pids GROUP", "memory GROUP MIB". False, with a
// message, where it cannot.
bool Arm(const QStringList &fault)
{
    const QString kind = fault.value(0);
    if (kind == u"threads"_s) {
        const auto refuse = Control<void (*)(long)>("overlay_refuse_threads_from");
        return refuse && (refuse(fault.value(1).toLong()), true);
    }
    if (kind == u"mappings"_s || kind == u"new"_s) {
        const auto refuse =
            Control<void (*)(std::size_t)>(kind == u"new"_s ? "overlay_refuse_new_off_thread_from"
                                                            : "overlay_refuse_mappings_from");
        return refuse && (refuse(fault.value(1).toULongLong()), true);
    }
    if (kind == u"address-space"_s) {
        // As prlimit --as would set it on the idle window.
        const rlimit limit{rlim_t(StatusKiB("VmSize:")) * 1024 +
                               (rlim_t(fault.value(1).toLong()) << 20),
                           RLIM_INFINITY};
        return ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    if (kind == u"pids"_s || kind == u"memory"_s) {
        const std::string group = fault.value(1).toStdString();
        if (!WriteFile(group + "/cgroup.procs", std::to_string(::getpid())))
            return false;
        if (kind == u"pids"_s) {
            const std::optional<long long> now = ReadNumber(group + "/pids.current");
            return now && WriteFile(group + "/pids.max", std::to_string(*now + 3));
        }
        // The group is charged from here on: what the idle window already
        // holds stays with the group it came from.
        const long long more = fault.value(2).toLongLong() << 20;
        if (const auto used = ReadNumber(group + "/memory.usage_in_bytes"))
            return WriteFile(group + "/memory.limit_in_bytes", std::to_string(*used + more));
        const std::optional<long long> used = ReadNumber(group + "/memory.current");
        return used && WriteFile(group + "/memory.max", std::to_string(*used + more));
    }
    return false;
}

void Disarm()
{
    if (const auto threads = Control<void (*)(long)>("overlay_refuse_threads_from"))
        threads(0);
    for (const char *name : {"overlay_refuse_mappings_from", "overlay_refuse_new_off_thread_from"})
        if (const auto refuse = Control<void (*)(std::size_t)>(name))
            refuse(0);
}

// Started with --presses FOLDER ONCE FAULT... -- PICTURE...: presses for
// each picture of FOLDER, the fault let in before the first press and,
// where ONCE is "once", taken away after it. Prints a line a press: "box"
// and the box's text, or "drawn" and the image area's mean colour; then
// "refused" and how many calls the preload refused.
int PressAndReport(const QStringList &arguments)
{
    const QString folder = arguments.value(0);
    const bool once = arguments.value(1) == u"once"_s;
    const qsizetype split = arguments.indexOf(u"--"_s);
    const QStringList fault = arguments.mid(2, split - 2);
    const QStringList pictures = arguments.mid(split + 1);

    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    QCoreApplication::processEvents();
    ModalBoxWatcher boxes;
    const QString beside = ExtractFilePath(Application.ExeName()) + u"001.JPG"_s;
    if (!Arm(fault)) {
        std::printf("unarmed\n");
        return 0;
    }
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        QFile::remove(beside);
        if (!QFile::copy(folder + u'/' + pictures[i], beside))
            return 3;
        const std::size_t before = boxes.boxes.size();
        form.Button1->click();
        QCoreApplication::processEvents();
        if (boxes.boxes.size() > before) {
            std::printf("box %s\n", boxes.boxes.back().text.toUtf8().constData());
        } else {
            const QImage area = form.Image1->Picture()->Image();
            long long sum[3] = {};
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x) {
                    const QRgb pixel = area.pixel(x, y);
                    sum[0] += qRed(pixel);
                    sum[1] += qGreen(pixel);
                    sum[2] += qBlue(pixel);
                }
            const long long count = std::max<long long>(1, (long long)area.width() * area.height());
            std::printf("drawn %lld %lld %lld\n", sum[0] / count, sum[1] / count, sum[2] / count);
        }
        std::fflush(stdout);
        if (once && i == 0)
            Disarm();
    }
    QFile::remove(beside);
    const auto refused = Control<long (*)()>("overlay_refused");
    std::printf("refused %ld\n", refused ? refused() : -1L);
    return 0;
}

// ---- the cases ----

struct Press
{
    std::string box; // empty where the picture was drawn
    QRgb mean = 0;
};

struct Report
{
    bool endedByItself = false;
    std::string how;
    std::vector<Press> presses;
    long refused = -1;
    bool unarmed = false;
};

QString PicturesFolder()
{
    static QTemporaryDir folder;
    static const bool written = [] {
        for (const Picture &picture :
             {kSmall, kSplit, kSplitAtMarkers, kLarge, kLargeProgressive, kLargePng, kSmallPng,
              kLargeTiff, kSmallTiff, kLargeBmp, kSmallBmp, kLargeGif, kSmallGif}) {
            const QString path = folder.filePath(QString::fromLatin1(picture.name));
            const std::string_view name = picture.name;
            const QByteArray bytes = name.ends_with(".png")   ? WritePng(picture)
                                     : name.ends_with(".tif") ? WriteTiff(picture, path)
                                     : name.ends_with(".bmp") ? WriteBmp(picture)
                                     : name.ends_with(".gif") ? WriteGif(picture)
                                                              : WriteJpeg(picture);
            QFile file(path);
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) < 0)
                return false;
        }
        return true;
    }();
    EXPECT_TRUE(written);
    return folder.path();
}

Report RunPresses(const QStringList &fault, bool once, std::initializer_list<Picture> pictures)
{
    QStringList arguments{u"--presses"_s, PicturesFolder(), once ? u"once"_s : u"always"_s};
    arguments += fault;
    arguments += u"--"_s;
    for (const Picture &picture : pictures)
        arguments += QString::fromLatin1(picture.name);
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A pool of eight whatever the machine's cores, so that the split
    // pictures are split, and the pool has threads to refuse, on a machine
    // of two as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OVERLAY_THREADS"_s, u"8"_s);
    copy.setProcessEnvironment(environment);
    copy.start(QCoreApplication::applicationFilePath(), arguments);
    Report report;
    if (!copy.waitForFinished(60000)) {
        copy.kill();
        copy.waitForFinished();
        report.how = "still running after a minute";
        return report;
    }
    report.endedByItself = copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
    report.how = copy.exitStatus() == QProcess::CrashExit
                     ? "ended by a signal"
                     : "exit code " + std::to_string(copy.exitCode());
    for (const QByteArray &line : copy.readAllStandardOutput().split('\n')) {
        if (line.startsWith("box "))
            report.presses.push_back({line.mid(4).toStdString()});
        else if (line.startsWith("drawn ")) {
            const QList<QByteArray> mean = line.mid(6).split(' ');
            report.presses.push_back(
                {{}, qRgb(mean.value(0).toInt(), mean.value(1).toInt(), mean.value(2).toInt())});
        } else if (line.startsWith("refused "))
            report.refused = line.mid(8).toLong();
        else if (line == "unarmed")
            report.unarmed = true;
    }
    return report;
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
           std::abs(qBlue(a) - qBlue(b)) <= 12;
}

const std::string kOutOfMemory = "Out of memory.";

// Each press of `pictures` either drew its picture or, where `mayRunOut`,
// reported that the memory ran out: nothing else.
void ExpectDrawnOrOutOfMemory(const Report &report, std::initializer_list<Picture> pictures,
                              std::initializer_list<bool> mayRunOut)
{
    ASSERT_TRUE(report.endedByItself) << report.how;
    ASSERT_EQ(report.presses.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture &picture = pictures.begin()[i];
        const Press &press = report.presses[i];
        if (press.box.empty())
            EXPECT_TRUE(Near(press.mean, picture.colour))
                << "press " << i << " drew " << std::hex << press.mean;
        else
            EXPECT_TRUE(mayRunOut.begin()[i] && press.box == kOutOfMemory)
                << "press " << i << ": " << press.box;
    }
}

struct ThreadCase
{
    const char *what;
    int refusedFrom; // the pthread_create call refused first
    friend void PrintTo(const ThreadCase &c, std::ostream *os) { *os << c.what; }
};

class RefusedThreads : public testing::TestWithParam<ThreadCase>
{};

// The pool starts the threads it can; with none, every JPEG is decoded on
// the caller's thread. Either way every press draws.
TEST_P(RefusedThreads, StillDrawEveryJpeg)
{
    const Report report = RunPresses({u"threads"_s, QString::number(GetParam().refusedFrom)}, false,
                                     {kSmall, kSplit, kSplitAtMarkers, kSmall});
    ASSERT_FALSE(report.unarmed) << "the preload is not loaded";
    ExpectDrawnOrOutOfMemory(report, {kSmall, kSplit, kSplitAtMarkers, kSmall},
                             {false, false, false, false});
    EXPECT_GT(report.refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Pool, RefusedThreads,
                         testing::Values(ThreadCase{"from_the_fourth", 4},
                                         ThreadCase{"every_one", 1}),
                         [](const auto &info) { return std::string(info.param.what); });

struct RefusalCase
{
    const char *what;
    QStringList fault;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.what; }
};

class RefusedMemory : public testing::TestWithParam<RefusalCase>
{};

// The bitmap's mapping refused, and an allocation in a band's task on one
// of the pool's threads: the press reports that the memory ran out, and
// once the memory is there again the next press draws.
TEST_P(RefusedMemory, IsThePressesErrorAndTheNextPressDraws)
{
    const Report report = RunPresses(GetParam().fault, true, {kSplit, kSplit});
    ASSERT_FALSE(report.unarmed) << "the preload is not loaded";
    ASSERT_TRUE(report.endedByItself) << report.how;
    ASSERT_EQ(report.presses.size(), 2u);
    EXPECT_EQ(report.presses[0].box, kOutOfMemory);
    EXPECT_GT(report.refused, 0);
    ExpectDrawnOrOutOfMemory(report, {kSplit, kSplit}, {true, false});
}

INSTANTIATE_TEST_SUITE_P(Press, RefusedMemory,
                         testing::Values(RefusalCase{"bitmap_mapping",
                                                     {u"mappings"_s, QString::number(1 << 20)}},
                                         RefusalCase{"allocation_in_a_pool_task",
                                                     {u"new"_s, QString::number(64 << 10)}}),
                         [](const auto &info) { return std::string(info.param.what); });

class AddressSpaceLimit : public testing::TestWithParam<int>
{};

// As prlimit --as at the idle size and this many MiB more: the pool's
// threads take address space of their own, the split picture's bitmap may
// not fit, and the small one always does.
TEST_P(AddressSpaceLimit, NeverEndsTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes the address space";
#else
    const Report report = RunPresses({u"address-space"_s, QString::number(GetParam())}, false,
                                     {kSmall, kSplit, kSplitAtMarkers, kSmall});
    ExpectDrawnOrOutOfMemory(report, {kSmall, kSplit, kSplitAtMarkers, kSmall},
                             {false, true, true, false});
#endif
}

INSTANTIATE_TEST_SUITE_P(IdlePlusMiB, AddressSpaceLimit, testing::Values(100, 150, 400));

// ---- cgroups ----

// A cgroup of this process's own under the one it is in, for a controller
// of v1 or of v2, removed with the object; none where neither can be made
// (not root, no such controller, v2 without it delegated).
class ChildGroup
{
public:
    explicit ChildGroup(const std::string &controller)
    {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string v1Group, v2Group;
        for (std::string line; std::getline(cgroups, line);) {
            const std::size_t first = line.find(':'), second = line.find(':', first + 1);
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (controllers == ",,")
                v2Group = line.substr(second + 1);
            else if (controllers.find("," + controller + ",") != std::string::npos)
                v1Group = line.substr(second + 1);
        }
        std::ifstream mounts("/proc/self/mountinfo");
        std::string v1Mount, v2Mount;
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, mountPoint, field, type, source, options;
            fields >> id >> parent >> device >> root >> mountPoint;
            while (fields >> field && field != "-") {
            }
            fields >> type >> source >> options;
            if (root != "/")
                continue;
            if (type == "cgroup" &&
                ("," + options + ",").find("," + controller + ",") != std::string::npos)
                v1Mount = mountPoint;
            else if (type == "cgroup2")
                v2Mount = mountPoint;
        }
        const std::string name = "/overlay-faults-" + std::to_string(::getpid());
        if (!v1Mount.empty() && !v1Group.empty()) {
            Make(v1Mount + (v1Group == "/" ? "" : v1Group) + name);
        } else if (!v2Mount.empty() && !v2Group.empty()) {
            const std::string parent = v2Mount + (v2Group == "/" ? "" : v2Group);
            WriteFile(parent + "/cgroup.subtree_control", "+" + controller);
            Make(parent + name);
            std::ifstream available(path_ + "/cgroup.controllers");
            std::string word;
            bool has = false;
            while (available >> word)
                has = has || word == controller;
            if (!has)
                Remove();
        }
    }
    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;
    ~ChildGroup() { Remove(); }

    const std::string &Path() const { return path_; }

private:
    void Make(const std::string &path)
    {
        if (::mkdir(path.c_str(), 0755) == 0)
            path_ = path;
    }
    void Remove()
    {
        if (!path_.empty())
            ::rmdir(path_.c_str());
        path_.clear();
    }

    std::string path_;
};

// Three threads more than the idle window has, as a pids limit on a busy
// machine leaves it.
TEST(PidsCgroup, OfThreeThreadsMoreThanIdleStillDrawsEveryJpeg)
{
    const ChildGroup group("pids");
    if (group.Path().empty())
        GTEST_SKIP() << "no pids cgroup can be made here";
    const Report report = RunPresses({u"pids"_s, QString::fromStdString(group.Path())}, false,
                                     {kSmall, kSplit, kSplitAtMarkers, kSmall});
    ASSERT_FALSE(report.unarmed) << "could not join " << group.Path();
    ExpectDrawnOrOutOfMemory(report, {kSmall, kSplit, kSplitAtMarkers, kSmall},
                             {false, false, false, false});
}

struct CgroupCase
{
    const char *what;
    Picture large;
    Picture small; // of the same format
    friend void PrintTo(const CgroupCase &c, std::ostream *os) { *os << c.what; }
};

class MemoryCgroup : public testing::TestWithParam<CgroupCase>
{};

// 128 MiB more than the idle window, where the large picture's bitmap
// alone takes 183 MiB: the kernel would charge its pages, the progressive
// JPEG's coefficients and the uncompressed BMP's copy of its file as they
// are written, and kill the program at the limit. The press reports that the memory ran out
// instead, and pictures that fit are drawn next, of the same format and a JPEG split across the
// threads.
TEST_P(MemoryCgroup, TooSmallForThePictureIsThePressesErrorNotTheOomKiller)
{
    const ChildGroup group("memory");
    if (group.Path().empty())
        GTEST_SKIP() << "no memory cgroup can be made here";
    const auto [what, large, small] = GetParam();
    const Report report = RunPresses({u"memory"_s, QString::fromStdString(group.Path()), u"128"_s},
                                     false, {large, small, kSplit});
    ASSERT_FALSE(report.unarmed) << "could not join " << group.Path();
    ASSERT_TRUE(report.endedByItself) << report.how;
    ASSERT_EQ(report.presses.size(), 3u);
    EXPECT_EQ(report.presses[0].box, kOutOfMemory);
    ExpectDrawnOrOutOfMemory(report, {large, small, kSplit}, {true, false, false});
}

INSTANTIATE_TEST_SUITE_P(LargePicture, MemoryCgroup,
                         testing::Values(CgroupCase{"jpeg", kLarge, kSmall},
                                         CgroupCase{"progressive_jpeg", kLargeProgressive, kSmall},
                                         CgroupCase{"png", kLargePng, kSmallPng},
                                         CgroupCase{"tiff", kLargeTiff, kSmallTiff},
                                         CgroupCase{"gif", kLargeGif, kSmallGif},
                                         CgroupCase{"bmp", kLargeBmp, kSmallBmp}),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && argv[1] == std::string_view("--presses"))
        return PressAndReport(QCoreApplication::arguments().mid(2));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: MIT

// Benchmarks of a press through the real window: the button's handler
// reading, decoding and drawing a photo put beside this executable, against
// libjpeg-turbo's TurboJPEG API decoding the same file in the same process.
//
//   press_bench press-memory PICTURE       idle and peak resident KiB of a
//                                          press
//   press_bench press-resident PRESSES PICTURE...
//                                          resident KiB after each of
//                                          PRESSES presses, the pictures
//                                          in turn, and the peak
//   press_bench image-area                 the image area's size, WxH
//   press_bench layout                     where to click the button and
//                                          where the image area lies in
//                                          the window: X,Y X,Y,W,H
//   press_bench turbojpeg PHOTO            milliseconds of a TurboJPEG
//                                          decode into fresh pages, after
//                                          one that warms up
//   press_bench paired DIR PAIRS [THREADS [PHOTO...]]
//                                          presses against TurboJPEG decodes
//                                          of each JPEG photo (or those
//                                          named), in turn, with the
//                                          decode's threads limited to
//                                          THREADS (0: all)
//   press_bench --photos=DIR [benchmark flags]
#include "Unit1.h"
#include "application/FormBuilder.h"
#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/memory/ThreadPool.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Where the handler looks for its picture.
QString PicturePath()
{
    return ExtractFilePath(Application.ExeName()) + u"001.JPG"_s;
}

bool PutPicture(const QString &photo)
{
    QFile::remove(PicturePath());
    return QFile::link(QFileInfo(photo).absoluteFilePath(), PicturePath());
}

void BM_Press(benchmark::State &state, const QString &photo)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    if (!PutPicture(photo)) {
        state.SkipWithError("cannot put the picture beside the executable");
        return;
    }
    for (auto _ : state) {
        form.Button1->click();
        benchmark::DoNotOptimize(form.Image1->Picture());
    }
    QFile::remove(PicturePath());
}

std::vector<unsigned char> ReadFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {};
    ::fstat(fd, &status);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    return bytes;
}

// Pixels in pages of their own, which the first write faults in: what a
// program that takes a new bitmap for each picture pays. Under 32 MiB glibc
// may hand a freed bitmap's pages out again already faulted in, so the
// bitmap is mapped here rather than taken from the heap.
class FreshBitmap
{
public:
    explicit FreshBitmap(std::size_t bytes)
        : bytes_(bytes), pixels_(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {}
    ~FreshBitmap()
    {
        if (pixels_ != MAP_FAILED)
            ::munmap(pixels_, bytes_);
    }
    FreshBitmap(const FreshBitmap &) = delete;
    FreshBitmap &operator=(const FreshBitmap &) = delete;

    unsigned char *Pixels() const
    {
        return pixels_ == MAP_FAILED ? nullptr : static_cast<unsigned char *>(pixels_);
    }

private:
    std::size_t bytes_;
    void *pixels_;
};

// Reads the same file and decodes it into a 32-bit bitmap, as fast as the
// decoder goes: into fresh pages, or, where `reused` is given, into that
// buffer, which keeps its pages from one decode to the next. False with the
// decoder's message when it cannot.
bool TurboJpegDecode(tjhandle decoder, const std::string &path,
                     std::vector<unsigned char> *reused = nullptr)
{
    const std::vector<unsigned char> bytes = ReadFile(path);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling,
                        &colourspace);
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    std::optional<FreshBitmap> fresh;
    unsigned char *pixels = nullptr;
    if (reused) {
        reused->resize(size);
        pixels = reused->data();
    } else {
        fresh.emplace(size);
        pixels = fresh->Pixels();
    }
    const bool decoded = pixels && tjDecompress2(decoder, bytes.data(), bytes.size(), pixels, width,
                                                 0, height, TJPF_BGRX, 0) == 0;
    benchmark::DoNotOptimize(pixels);
    return decoded;
}

void BM_TurboJpegDecode(benchmark::State &state, const std::string &path)
{
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {
        if (!TurboJpegDecode(decoder, path)) {
            state.SkipWithError(tjGetErrorStr2(decoder));
            break;
        }
    }
    tjDestroy(decoder);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CPU time of the whole process, all threads, in milliseconds.
double ProcessCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A press and a TurboJPEG decode into a fresh bitmap of each JPEG photo, in
// pairs, the one after the other in turn, so that both see the same state of
// a shared machine; then as many decodes into one reused bitmap, apart, since
// the bitmap kept between them changes where the others' fresh pages come
// from. Prints, for each photo, the medians of the presses, of the fresh
// decodes, of each pair's ratio, of the ratio of their CPU times (the
// press's threads included), and of the presses against the reused decodes'
// median, in milliseconds.
int Paired(const QString &photos, int pairs, int threads, const QStringList &names)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    if (framework::ThreadPool *const pool = framework::ThreadPool::Instance())
        pool->LimitThreads(threads);
    tjhandle decoder = tjInitDecompress();
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    for (const QFileInfo &file : QDir(photos).entryInfoList({u"*.jpg"_s}, QDir::Files)) {
        if (!names.isEmpty() && !names.contains(file.fileName()))
            continue;
        if (!PutPicture(file.filePath()))
            return 1;
        const std::string path = file.filePath().toStdString();
        std::vector<double> press, decode, ratio, cpuRatio, reusedDecode;
        for (int i = -1; i < pairs; ++i) { // the first pair warms up
            double p = 0, d = 0, pCpu = 0, dCpu = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool pressing = (turn == 0) == (i % 2 == 0);
                const double cpu = ProcessCpuMs();
                const Clock::time_point start = Clock::now();
                if (pressing)
                    form.Button1->click();
                else if (!TurboJpegDecode(decoder, path))
                    return 1;
                (pressing ? p : d) = ms(Clock::now() - start);
                (pressing ? pCpu : dCpu) = ProcessCpuMs() - cpu;
            }
            if (i < 0)
                continue;
            press.push_back(p);
            decode.push_back(d);
            ratio.push_back(p / d);
            cpuRatio.push_back(pCpu / std::max(dCpu, 0.001));
        }
        {
            std::vector<unsigned char> reused;
            for (int i = -1; i < pairs; ++i) {
                const Clock::time_point start = Clock::now();
                if (!TurboJpegDecode(decoder, path, &reused))
                    return 1;
                if (i >= 0)
                    reusedDecode.push_back(ms(Clock::now() - start));
            }
        }
        std::printf("%s %.2f %.2f %.3f %.3f %.3f\n", file.fileName().toUtf8().constData(),
                    Median(press), Median(decode), Median(ratio), Median(cpuRatio),
                    Median(press) / Median(reusedDecode));
    }
    QFile::remove(PicturePath());
    tjDestroy(decoder);
    return 0;
}

// Through the real window: the picture goes beside this executable.
int PressMemory(const QString &picture)
{
    if (!PutPicture(picture))
        return 1;
    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    QCoreApplication::processEvents();
    const qint64 idle = StatusKiB("VmRSS:");
    ResetPeakMemory();
    form.Button1->click();
    const qint64 peak = StatusKiB("VmHWM:");
    QCoreApplication::processEvents();
    QFile::remove(PicturePath());
    std::printf("idle_kib %lld\npeak_kib %lld\n", idle, peak);
    return 0;
}

// The resident memory after each press, the pictures taken in turn, as a
// long-lived window sees it: where freed memory is kept by the process
// rather than handed back, it climbs from press to press.
int PressResident(int presses, const QStringList &pictures)
{
    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    QCoreApplication::processEvents();
    std::printf("idle %lld\n", StatusKiB("VmRSS:"));
    for (int i = 0; i < presses; ++i) {
        if (!PutPicture(pictures[i % pictures.size()]))
            return 1;
        form.Button1->click();
        QCoreApplication::processEvents();
        std::printf("%d %lld\n", i + 1, StatusKiB("VmRSS:"));
    }
    std::printf("peak %lld\n", StatusKiB("VmHWM:"));
    QFile::remove(PicturePath());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 2 && argv[1] == std::string_view("image-area")) {
        TForm1 form;
        framework::FormBuilder(form).Build();
        std::printf("%dx%d\n", form.Image1->Width(), form.Image1->Height());
        return 0;
    }
    if (argc == 2 && argv[1] == std::string_view("layout")) {
        TForm1 form;
        framework::FormBuilder(form).Build();
        const QRect button(form.Button1->mapTo(&form, QPoint(0, 0)), form.Button1->size());
        const QRect area(form.Image1->mapTo(&form, QPoint(0, 0)), form.Image1->size());
        std::printf("%d,%d %d,%d,%d,%d\n", button.center().x(), button.center().y(), area.x(),
                    area.y(), area.width(), area.height());
        return 0;
    }
    if (argc == 3 && argv[1] == std::string_view("turbojpeg")) {
        tjhandle decoder = tjInitDecompress();
        double ms = -1;
        for (int i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!TurboJpegDecode(decoder, argv[2]))
                break;
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        }
        tjDestroy(decoder);
        if (ms < 0)
            return 1;
        std::printf("%.2f\n", ms);
        return 0;
    }
    if (argc >= 4 && argv[1] == std::string_view("paired")) {
        QStringList names;
        for (int i = 5; i < argc; ++i)
            names.append(QString::fromLocal8Bit(argv[i]));
        return Paired(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                      argc > 4 ? std::atoi(argv[4]) : 0, names);
    }
    if (argc >= 4 && argv[1] == std::string_view("press-resident")) {
        QStringList pictures;
        for (int i = 3; i < argc; ++i)
            pictures.append(QString::fromLocal8Bit(argv[i]));
        return PressResident(std::atoi(argv[2]), pictures);
    }
    if (argc == 3 && argv[1] == std::string_view("press-memory"))
        return PressMemory(QString::fromLocal8Bit(argv[2]));

    QString photos;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--photos="))
            photos = QString::fromLocal8Bit(argv[i] + 9);
        else
            rest.push_back(argv[i]);
    }
    if (photos.isEmpty() || !TDirect2DCanvas::Supported()) {
        std::fprintf(stderr, "usage: press_bench --photos=DIR (with Cairo installed)\n");
        return 2;
    }
    for (const QFileInfo &file : QDir(photos).entryInfoList(QDir::Files, QDir::Name)) {
        const std::string name = file.fileName().toStdString();
        benchmark::RegisterBenchmark(("press/" + name).c_str(), BM_Press, file.filePath())
            ->Unit(benchmark::kMillisecond);
        if (file.suffix() == u"jpg")
            benchmark::RegisterBenchmark(("turbojpeg/" + name).c_str(), BM_TurboJpegDecode,
                                         file.filePath().toStdString())
                ->Unit(benchmark::kMillisecond);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: MIT

// Benchmarks of the picture and drawing code alone: the framework's read
// and decode, the drawing, and the refusal of hostile files.
//
//   graphics_bench make-photos DIR [--small]  writes the photos measured
//   graphics_bench make-hostile DIR           writes one file of each kind
//                                             refused for what it would cost
//   graphics_bench crossover ROUNDS           the serial JPEG decode against
//                                             the split, from small photos up
//   graphics_bench --photos=DIR --area=WIDTHxHEIGHT [--hostile=DIR]
//                  [benchmark flags]
//
// The area is the image area's size, which `press_bench image-area` tells.
#include "graphics/EInvalidGraphic.h"
#include "graphics/TBitmap.h"
#include "graphics/TWICImage.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/jpeg/DecodeJpegInParallel.h"
#include "graphics/memory/ThreadPool.h"
#include "support/HostilePictures.h"
#include "support/JpegWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A hostile file: the time until it is refused, all a press on it costs
// before the error box, or decoded within its bound.
void BM_Hostile(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        TWICImage picture;
        try {
            picture.LoadFromFile(path);
        } catch (const EInvalidGraphic &) {
        }
        benchmark::DoNotOptimize(picture.Image().constBits());
    }
}

void BM_Load(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        TWICImage picture;
        picture.LoadFromFile(path);
        benchmark::DoNotOptimize(picture.Image().constBits());
    }
}

// The two drawings of a press, each over the whole of a bitmap of the image
// area's size: the second covers four times the area the press blends, so
// this is an upper bound of the drawing's share.
void BM_Draw(benchmark::State &state, const QString &path, QSize area)
{
    TWICImage picture;
    picture.LoadFromFile(path);
    TBitmap bitmap(area.width(), area.height());
    const TRect whole{0, 0, area.width(), area.height()};
    for (auto _ : state) {
        TDirect2DCanvas canvas(bitmap.Canvas(), whole);
        canvas.BeginDraw();
        canvas.StretchDraw(whole, picture);
        canvas.StretchDraw(whole, picture, 150);
        canvas.EndDraw();
        benchmark::DoNotOptimize(bitmap.Image().constBits());
    }
}

// A photo-like scene: sky and ground gradients, soft shapes, fine grain.
QImage Photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(12345);
    std::normal_distribution<float> grain(0.f, 6.f);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float v = float(y) / height;
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / width;
            const float hills =
                0.55f + 0.08f * std::sin(u * 17.f) + 0.05f * std::sin(u * 41.f + 1.f);
            const bool ground = v > hills;
            const float wave = 0.5f + 0.5f * std::sin(u * 60.f + v * 35.f);
            float r = ground ? 40 + 60 * wave : 40 + 200 * v;
            float g = ground ? 90 + 80 * v : 60 + 100 * v;
            float b = ground ? 40 + 30 * wave : 180 - 60 * v;
            const float n = grain(random);
            row[x] = qRgb(std::clamp(int(r + n), 0, 255), std::clamp(int(g + n), 0, 255),
                          std::clamp(int(b + n), 0, 255));
        }
    }
    return image;
}

int MakePhotos(const QString &dir, bool small)
{
    QDir().mkpath(dir);
    struct Item
    {
        const char *name;
        int width, height;
        const char *format;
        bool progressive;
    };
    const std::vector<Item> all = {
        {"jpeg-1mp.jpg", 1224, 816, "JPEG", false},
        {"jpeg-12mp.jpg", 4240, 2832, "JPEG", false},
        {"jpeg-24mp.jpg", 6000, 4000, "JPEG", false},
        {"jpeg-50mp.jpg", 8688, 5792, "JPEG", false},
        {"progressive-12mp.jpg", 4240, 2832, "JPEG", true},
        {"progressive-24mp.jpg", 6000, 4000, "JPEG", true},
        {"png-12mp.png", 4240, 2832, "PNG", false},
    };
    for (const Item &item : all) {
        if (small && item.width > 2000)
            continue;
        QImageWriter writer(dir + u'/' + QLatin1String(item.name), item.format);
        writer.setQuality(item.format == std::string_view("JPEG") ? 90 : -1);
        writer.setProgressiveScanWrite(item.progressive);
        if (!writer.write(Photo(item.width, item.height))) {
            std::fprintf(stderr, "cannot write %s\n", item.name);
            return 1;
        }
    }
    // A restart marker after each MCU row, as phones' hardware encoders
    // write them; Qt's writer has no restart intervals.
    if (!small) {
        QFile file(dir + QLatin1String("/restart-24mp.jpg"));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(WriteJpeg(Photo(6000, 4000), {.restartRows = 1})) < 0) {
            std::fprintf(stderr, "cannot write restart-24mp.jpg\n");
            return 1;
        }
    }
    return 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Baseline photos of an eighth of a megapixel to three, each decoded on one
// thread and split across 2, 3, 4, 8 and all threads, in turn: where the
// split begins to win at each count sets the least picture it takes
// (MinimumSplitPixels). Prints the pixels, the threads and the medians of
// both, in milliseconds.
int Crossover(int rounds)
{
    framework::ThreadPool *const pool = framework::ThreadPool::Instance();
    if (!pool) {
        std::fprintf(stderr, "one core: nothing to split\n");
        return 1;
    }
    const int all = pool->Threads();
    using Clock = std::chrono::steady_clock;
    const auto timed = [](auto &&decode) {
        const Clock::time_point start = Clock::now();
        decode();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (const int width : {432, 612, 724, 864, 1024, 1224, 1448, 1728, 2048}) {
        const int height = width * 2 / 3;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setQuality(90);
        if (!writer.write(Photo(width, height)))
            return 1;
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        for (const int threads : {2, 3, 4, 8, all}) {
            if (threads > all)
                continue;
            pool->LimitThreads(threads);
            std::vector<double> serial, split;
            for (int i = -1; i < rounds; ++i) { // the first round warms up
                const double s = timed([&] { framework::DecodeJpegSerially(bytes); });
                bool splits = true;
                const double p = timed([&] {
                    splits = framework::DecodeJpegInParallel(data, std::size_t(bytes.size()),
                                                             {.minimumPixels = 0})
                                 .has_value();
                });
                if (!splits)
                    return 1;
                if (i >= 0) {
                    serial.push_back(s);
                    split.push_back(p);
                }
            }
            std::printf("%d %d %.3f %.3f\n", width * height, threads, Median(serial),
                        Median(split));
        }
    }
    pool->LimitThreads(0);
    return 0;
}

int MakeHostile(const QString &dir)
{
    QDir().mkpath(dir);
    for (const HostilePicture &picture : HostilePictures()) {
        QFile file(dir + u'/' + QLatin1String(picture.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(picture.bytes()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", picture.name);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3 && argv[1] == std::string_view("make-photos"))
        return MakePhotos(QString::fromLocal8Bit(argv[2]),
                          argc > 3 && argv[3] == std::string_view("--small"));
    if (argc == 3 && argv[1] == std::string_view("make-hostile"))
        return MakeHostile(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && argv[1] == std::string_view("crossover"))
        return Crossover(std::max(1, std::atoi(argv[2])));

    QString photos, hostile;
    QSize area;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--photos=")) {
            photos = QString::fromLocal8Bit(argv[i] + 9);
        } else if (arg.starts_with("--hostile=")) {
            hostile = QString::fromLocal8Bit(argv[i] + 10);
        } else if (arg.starts_with("--area=")) {
            const QStringList size = QString::fromLocal8Bit(argv[i] + 7).split(u'x');
            if (size.size() == 2)
                area = QSize(size[0].toInt(), size[1].toInt());
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (photos.isEmpty() || area.isEmpty() || !TDirect2DCanvas::Supported()) {
        std::fprintf(stderr,
                     "usage: graphics_bench --photos=DIR --area=WIDTHxHEIGHT (with Cairo)\n");
        return 2;
    }
    for (const QFileInfo &file : QDir(photos).entryInfoList(QDir::Files, QDir::Name)) {
        const std::string name = file.fileName().toStdString();
        const QString path = file.filePath();
        benchmark::RegisterBenchmark(("load/" + name).c_str(), BM_Load, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("draw/" + name).c_str(), BM_Draw, path, area)
            ->Unit(benchmark::kMillisecond);
    }
    if (!hostile.isEmpty())
        for (const QFileInfo &file : QDir(hostile).entryInfoList(QDir::Files, QDir::Name))
            benchmark::RegisterBenchmark(("hostile/" + file.fileName().toStdString()).c_str(),
                                         BM_Hostile, file.filePath())
                ->Unit(benchmark::kMillisecond);
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

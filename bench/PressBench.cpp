// Benchmarks of a press through the real window: the button's handler
// reading, decoding and drawing a photo put beside this executable, against
// libjpeg-turbo's TurboJPEG API decoding the same file in the same process.
//
//   press_bench press-memory PICTURE       idle and peak resident KiB of a
//                                          press
//   press_bench image-area                 the image area's size, WxH
//   press_bench --photos=DIR [benchmark flags]
#include "ExtractFilePath.h"
#include "FormBuilder.h"
#include "TApplication.h"
#include "TDirect2DCanvas.h"
#include "Unit1.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the handler looks for its picture.
QString PicturePath()
{
    return ExtractFilePath(Application.ExeName()) + u"001.JPG"_qs;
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

// Reads the same file and decodes it into a 32-bit bitmap, as fast as the
// decoder goes.
void BM_TurboJpegDecode(benchmark::State &state, const std::string &path)
{
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {
        const std::vector<unsigned char> bytes = ReadFile(path);
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colourspace);
        // Not zero-filled: the decoder writes every byte.
        const std::unique_ptr<unsigned char[]> pixels(
            new unsigned char[std::size_t(width) * height * 4]);
        if (tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.get(), width, 0, height,
                          TJPF_BGRX, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(decoder));
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(decoder);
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

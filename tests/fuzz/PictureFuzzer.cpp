// SPDX-License-Identifier: MIT

// libFuzzer over what a press runs: reading the file, the size checks,
// decoding, the conversion for the canvas and both drawings.
#include "base/Exception.h"
#include "graphics/TBitmap.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/TWICImage.h"

#include <QCoreApplication>

#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input lives in an anonymous memory file, opened by path as the
// program opens 001.JPG.
int InputFile()
{
    static const int fd = ::memfd_create("001.JPG", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Image format plugins are found through the application object.
    static const auto app = std::make_unique<QCoreApplication>(*argc, *argv);
    // The decoders' complaints about broken input are expected by the
    // thousand.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return InputFile() < 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = InputFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    TWICImage picture;
    try {
        picture.LoadFromFile(path);
    } catch (const framework::Exception &) {
        return 0; // reported to the user as an error box
    } catch (const std::bad_alloc &) {
        return 0; // no room for its bitmap here: "Out of memory"
    }
    // Both kinds of drawing a press makes, opaque and blended, over a small
    // bitmap: the size of the destination does not change the code paths.
    TBitmap bitmap(64, 48);
    const TRect whole{0, 0, 64, 48};
    TDirect2DCanvas canvas(bitmap.Canvas(), whole);
    canvas.BeginDraw();
    canvas.StretchDraw(whole, picture);
    canvas.StretchDraw(whole, picture, 150);
    canvas.EndDraw();
    return 0;
}

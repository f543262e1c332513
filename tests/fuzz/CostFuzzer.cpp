// SPDX-License-Identifier: MIT

// libFuzzer over picture loading, whose oracle is what a load costs: the
// work the libraries do and the heap taken, counted as it runs, against a
// budget proportional to the picture's pixels and the file's bytes. A load
// that goes beyond it aborts, and libFuzzer keeps the input.
//
// Nothing in the program counts. The libraries' entry points that see the
// work are wrapped here, in the executable, which comes first in the symbol
// search (the shared libraries' own calls to zlib and giflib included), and
// the heap is counted through AddressSanitizer's allocation hooks:
// - inflate: the compressed bytes it takes in (PNG, deflate in TIFF);
// - the read callbacks given to libpng, giflib and libtiff: their calls,
//   one for each chunk, block or strip read, however small;
// - giflib: the bytes it reads while decoding a frame's codes, apart from
//   those it skips after the frame's last pixel;
// - the heap: its peak above what was live before the load, and all that
//   was allocated during it.
// The budget's factors, per pixel P of the picture (decoded, or as its
// header says where it is refused) and per byte F of the file:
// - compressed bytes inflated <= 64 P + 256 KiB: the largest raw pixel, 64-bit
//   RGBA, takes 32 bytes, and any encoder stays within twice that;
// - GIF bytes decoded <= 4 P + 128 KiB: a 12-bit code for each pixel and the
//   clear codes allowed take less than 2 bytes a pixel;
// - read calls <= 4 P + F / 16 + 2^18: a row or a block of data, or a chunk,
//   costs a call or three;
// - peak heap <= 8 P + 2 F + 64 MiB: the bitmap (4 bytes a pixel) and a
//   copy, or a decoder's working rows or coefficients, and the file;
// - heap allocated <= 32 P + 8 F + 256 MiB.
// The JPEG decoder reads from memory, so its work shows only in its heap;
// libFuzzer's time-out and memory limit are the backstop for the rest.
#include "base/Exception.h"
#include "graphics/PictureLimits.h"
#include "graphics/TWICImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gif_lib.h>
#include <memory>
#include <png.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Counted from every thread the load uses.
struct Cost
{
    std::atomic<bool> counting{false};
    std::atomic<std::int64_t> inflated{0}, reads{0}, lzw{0};
    std::atomic<std::int64_t> live{0}, peak{0}, allocated{0};
};
Cost cost;

template <typename Function> Function Real(const char *name)
{
    const auto function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
    if (!function) {
        std::fprintf(stderr, "cost fuzzer: no %s to wrap\n", name);
        std::abort();
    }
    return function;
}

void CountRead()
{
    if (cost.counting)
        ++cost.reads;
}

void Allocated(const volatile void *, std::size_t size)
{
    if (!cost.counting)
        return;
    cost.allocated += std::int64_t(size);
    const std::int64_t live = cost.live += std::int64_t(size);
    for (std::int64_t peak = cost.peak;
         live > peak && !cost.peak.compare_exchange_weak(peak, live);)
        ;
}

void Freed(const volatile void *pointer)
{
    if (cost.counting && pointer)
        cost.live -=
            std::int64_t(__sanitizer_get_allocated_size(const_cast<const void *>(pointer)));
}

// The callbacks the program gave, called through the counting ones. The
// harness loads one picture at a time.
png_rw_ptr pngRead = nullptr;
InputFunc gifRead = nullptr;
TIFFReadWriteProc tiffRead = nullptr;
bool inGifLine = false, inGifSkip = false;

void CountedPngRead(png_structp png, png_bytep out, std::size_t count)
{
    CountRead();
    pngRead(png, out, count);
}

int CountedGifRead(GifFileType *gif, GifByteType *out, int count)
{
    CountRead();
    const int read = gifRead(gif, out, count);
    if (cost.counting && inGifLine && !inGifSkip)
        cost.lzw += read;
    return read;
}

tmsize_t CountedTiffRead(thandle_t handle, void *out, tmsize_t count)
{
    CountRead();
    return tiffRead(handle, out, count);
}

// The input lives in an anonymous memory file, opened by path as the
// program opens 001.JPG.
int InputFile()
{
    static const int fd = ::memfd_create("001.JPG", MFD_CLOEXEC);
    return fd;
}

// As the header tells, where Qt's readers or libtiff can read it: the
// picture may be refused after part of its work.
std::int64_t HeaderPixels(const std::uint8_t *data, std::size_t size, const QString &path)
{
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QSize header = QImageReader(&buffer).size();
    if (!header.isValid())
        // Strip lists are read only as far as needed, as the program reads them.
        if (TIFF *const tiff = TIFFOpen(path.toLocal8Bit().constData(), "rO")) {
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            TIFFClose(tiff);
            header = QSize(int(std::min<std::uint32_t>(width, 1u << 30)),
                           int(std::min<std::uint32_t>(height, 1u << 30)));
        }
    return framework::Drawable(header) ? std::int64_t(header.width()) * header.height() : 0;
}

void Check(const char *what, std::int64_t counted, std::int64_t budget)
{
    if (counted <= budget)
        return;
    std::fprintf(stderr, "cost fuzzer: %s %lld over its budget of %lld\n", what,
                 static_cast<long long>(counted), static_cast<long long>(budget));
    std::abort();
}

} // namespace

extern "C" {

int inflate(z_streamp stream, int flush)
{
    static const auto real = Real<int (*)(z_streamp, int)>("inflate");
    const uInt before = stream->avail_in;
    const int result = real(stream, flush);
    if (cost.counting)
        cost.inflated += before - stream->avail_in;
    return result;
}

void png_set_read_fn(png_structrp png, png_voidp io, png_rw_ptr read)
{
    static const auto real = Real<void (*)(png_structrp, png_voidp, png_rw_ptr)>("png_set_read_fn");
    pngRead = read;
    real(png, io, read ? CountedPngRead : nullptr);
}

GifFileType *DGifOpen(void *user, InputFunc read, int *error)
{
    static const auto real = Real<GifFileType *(*)(void *, InputFunc, int *)>("DGifOpen");
    gifRead = read;
    return real(user, CountedGifRead, error);
}

int DGifGetLine(GifFileType *gif, GifPixelType *line, int length)
{
    static const auto real = Real<int (*)(GifFileType *, GifPixelType *, int)>("DGifGetLine");
    inGifLine = true;
    const int result = real(gif, line, length);
    inGifLine = false;
    return result;
}

// giflib skips what follows a frame's last pixel through this.
int DGifGetCodeNext(GifFileType *gif, GifByteType **block)
{
    static const auto real = Real<int (*)(GifFileType *, GifByteType **)>("DGifGetCodeNext");
    inGifSkip = true;
    const int result = real(gif, block);
    inGifSkip = false;
    return result;
}

TIFF *TIFFClientOpenExt(const char *name, const char *mode, thandle_t handle,
                        TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                        TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
                        TIFFUnmapFileProc unmap, TIFFOpenOptions *options)
{
    static const auto real =
        Real<TIFF *(*)(const char *, const char *, thandle_t, TIFFReadWriteProc, TIFFReadWriteProc,
                       TIFFSeekProc, TIFFCloseProc, TIFFSizeProc, TIFFMapFileProc,
                       TIFFUnmapFileProc, TIFFOpenOptions *)>("TIFFClientOpenExt");
    tiffRead = read;
    return real(name, mode, handle, CountedTiffRead, write, seek, close, size, map, unmap, options);
}

int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static const auto app = std::make_unique<QCoreApplication>(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Qt's reader of TIFF headers lets libtiff print its complaints.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
    return InputFile() < 0;
}

int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = InputFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const std::int64_t header = HeaderPixels(data, size, path);

    cost.inflated = cost.reads = cost.lzw = 0;
    cost.live = cost.peak = cost.allocated = 0;
    std::int64_t pixels = header;
    {
        TWICImage picture;
        cost.counting = true;
        try {
            picture.LoadFromFile(path);
            const QSize decoded = picture.Image().size();
            pixels = std::max(pixels, std::int64_t(decoded.width()) * decoded.height());
        } catch (const framework::Exception &) {
        }
        cost.counting = false;
    }
    const std::int64_t bytes = std::int64_t(size);
    Check("compressed bytes inflated", cost.inflated, 64 * pixels + (256 << 10));
    Check("GIF bytes decoded", cost.lzw, 4 * pixels + (128 << 10));
    Check("read calls", cost.reads, 4 * pixels + bytes / 16 + (1 << 18));
    Check("peak heap", cost.peak, 8 * pixels + 2 * bytes + (std::int64_t(64) << 20));
    Check("heap allocated", cost.allocated, 32 * pixels + 8 * bytes + (std::int64_t(256) << 20));
    return 0;
}

} // extern "C"

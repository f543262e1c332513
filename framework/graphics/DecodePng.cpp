// SPDX-License-Identifier: MIT

#include "graphics/DecodePng.h"

#include "graphics/BitmapRows.h"
#include "graphics/CanvasPixels.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/HugePageImage.h"
#include "graphics/PictureLimits.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <png.h>
#include <zlib.h>

namespace framework {
namespace {

// libpng reports a fatal error by calling back, and the only way back to
// the caller is longjmp to the setjmp in Run. Everything the jump leaves is
// libpng's or plain C state: the pixels belong to the caller's frame.
struct Source
{
    const unsigned char *data;
    std::size_t size;
    std::size_t at;
    // Rows decoded, and how many the picture has in all its passes.
    long long rowsLeft;
};

// Once the last row is decoded, libpng would go on to inflate whatever
// image data follows, up to gigabytes of it: the read ends there instead,
// by the jump, with every row in the bitmap.
constexpr int kAllRowsRead = 2;

void ReadBytes(png_structp png, png_bytep out, std::size_t count)
{
    Source &source = *static_cast<Source *>(png_get_io_ptr(png));
    if (source.rowsLeft == 0)
        png_longjmp(png, kAllRowsRead);
    if (count > source.size - source.at)
        png_error(png, "cut short");
    std::memcpy(out, source.data + source.at, count);
    source.at += count;
}

// Called for each row decoded, before libpng puts it in the bitmap; libpng
// reads nothing between the two.
void CountRow(png_structp png, png_row_infop, png_bytep)
{
    --static_cast<Source *>(png_get_io_ptr(png))->rowsLeft;
}

// The rows of every pass that has pixels.
long long RowsToDecode(png_uint_32 width, png_uint_32 height, bool interlaced)
{
    if (!interlaced)
        return height;
    static constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int dy[] = {8, 8, 8, 4, 4, 2, 2};
    long long rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (width > png_uint_32(x0[pass]) && height > png_uint_32(y0[pass]))
            rows += (height - y0[pass] + dy[pass] - 1) / dy[pass];
    return rows;
}

// The read ended inside an image data chunk whose checksum libpng has not
// yet seen: it is checked here, on the chunk's bytes alone.
bool ChunkAtIsIntact(const unsigned char *data, std::size_t size, std::size_t at)
{
    const auto big32 = [](const unsigned char *p) {
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               std::uint32_t(p[3]);
    };
    std::size_t chunk = 8;
    while (size - chunk >= 12) {
        const std::size_t length = big32(data + chunk);
        if (length > size - chunk - 12)
            return false;
        const std::size_t end = chunk + 12 + length;
        if (at <= end) {
            const uLong crc = crc32(0, data + chunk + 4, uInt(length + 4));
            return crc == big32(data + chunk + 8 + length);
        }
        chunk = end;
    }
    return false;
}

[[noreturn]] void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings about damaged ancillary data are not the user's business.
void Ignore(png_structp, png_const_charp) {}

// Where the decoded rows go, as for the JPEG decoder: the size is checked
// once the header is read, before any memory is taken for the pixels.
struct Destination
{
    bool (*fits)(int width, int height);
    unsigned char *(*allocate)(void *owner, int width, int height, bool alpha, std::size_t *stride);
    void *owner;
};

enum class Outcome
{
    Decoded,
    Invalid,
    OutOfMemory,
};

// Every transformation lands on one 32-bit layout in the machine's byte
// order, Qt's RGB32 or (unpremultiplied) ARGB32: 8 bits a channel, colour,
// and alpha or 0xff in the top byte.
void AskForArgb32(png_structp png)
{
    png_set_expand(png); // palettes, low bit depths, the transparency key
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
    }
}

Outcome Run(const unsigned char *data, std::size_t size, const Destination &destination) noexcept
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
    if (!png)
        return Outcome::Invalid;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Outcome::Invalid;
    }
    Source source{data, size, 0, -1};
    if (const int jumped = setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return jumped == kAllRowsRead && ChunkAtIsIntact(data, size, source.at) ? Outcome::Decoded
                                                                                : Outcome::Invalid;
    }
    png_set_read_fn(png, &source, ReadBytes);
    // Too large to draw: refused by libpng as it reads the header.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // The pixels need none of the ancillary chunks but the transparency
    // key: the rest, compressed texts and profiles among them, are skipped
    // over unread, and no chunk is held in memory beyond a palette's size.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, 1 << 16);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!destination.fits(static_cast<int>(width), static_cast<int>(height))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::Invalid;
    }
    AskForArgb32(png);
    const int passes = png_set_interlace_handling(png);
    png_set_read_user_transform_fn(png, CountRow);
    png_read_update_info(png, info);
    source.rowsLeft =
        RowsToDecode(width, height, png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;

    std::size_t stride = 0;
    unsigned char *const pixels = destination.allocate(destination.owner, static_cast<int>(width),
                                                       static_cast<int>(height), alpha, &stride);
    if (!pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Outcome::OutOfMemory;
    }
    // Each pass of an interlaced file adds its pixels to the rows the
    // earlier passes wrote. The last row ends the read: whatever follows,
    // the end chunk included, is never inflated or looked for.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, pixels + y * stride, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return Outcome::Decoded;
}

bool Fits(int width, int height) noexcept
{
    return Drawable(QSize(width, height));
}

unsigned char *AllocateImage(void *owner, int width, int height, bool alpha,
                             std::size_t *stride) noexcept
{
    return BitmapRows(owner, stride, [=] {
        return HugePageImage(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    });
}

} // namespace

QImage DecodePng(const QByteArray &bytes)
{
    QImage image;
    const Outcome outcome =
        Run(reinterpret_cast<const unsigned char *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size()), {Fits, AllocateImage, &image});
    if (outcome == Outcome::OutOfMemory)
        throw std::bad_alloc(); // reported as the press's own
    if (outcome != Outcome::Decoded)
        throw EInvalidGraphic();
    // In place: the same memory, premultiplied as the canvas takes it.
    if (image.hasAlphaChannel())
        ToCanvasPixels(image);
    return image;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/decoders/DecodePng.h"

#include "graphics/memory/BitmapRows.h"
#include "graphics/CanvasPixels.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/memory/HugePageImage.h"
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
// libpng's, zlib's or plain C state: the pixels belong to the caller's frame.
//
// The image data is inflated here rather than by libpng, block by block, to
// count the deflate blocks: an empty one of dynamic Huffman codes is a few
// bytes that cost inflate a build of its code tables. libpng is handed the
// inflated rows as one IDAT chunk of stored blocks, which it copies.
struct Source
{
    const unsigned char *data;
    std::size_t size;
    std::size_t at;
    // Rows decoded, and how many the picture has in all its passes.
    long long rowsLeft;
    png_infop info;
    // Chunk headers read: each costs libpng a round of calls.
    long long chunks = 0;

    // From the first IDAT chunk on: what its data and framing may still
    // take, and how many blocks (see ImageDataBudget).
    bool inImageData = false;
    long long imageDataLeft = 0;
    long long baseBlocks = 0;
    long long blocks = 0;
    std::size_t chunkLeft = 0;
    z_stream inflater{};
    bool inflating = false;
    // The filtered rows' bytes not yet inflated.
    long long rowBytesLeft = 0;
    bool ended = false, tailGiven = false;
    // The checksum of the rows handed on, which the stream ends with: libpng
    // 1.6.43 and later check it where all the rows are read.
    uLong rowsChecksum = adler32(0, nullptr, 0);
    // The stored block being handed to libpng: its 5 bytes of header, and
    // up to 65535 of rows.
    unsigned char block[5 + 65535] = {};
    std::size_t blockAt = 0, blockSize = 0;
};

// Once the last row is decoded, libpng would go on to inflate whatever
// image data follows, up to gigabytes of it: the read ends there instead,
// by the jump, with every row in the bitmap.
constexpr int kAllRowsRead = 2;

std::uint32_t Big32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The chunk at `at` is whole and its checksum right.
bool ChunkIsIntact(const Source &source, std::size_t at)
{
    if (source.size - at < 12)
        return false;
    const std::size_t length = Big32(source.data + at);
    if (length > source.size - at - 12)
        return false;
    const uLong crc = crc32(0, source.data + at + 4, uInt(length + 4));
    return crc == Big32(source.data + at + 8 + length);
}

// Moves on to the next IDAT chunk of the file; false where none follows
// whole.
bool NextImageChunk(png_structp png, Source &source)
{
    if (!ChunkIsIntact(source, source.at) ||
        std::memcmp(source.data + source.at + 4, "IDAT", 4) != 0)
        return false;
    source.chunkLeft = Big32(source.data + source.at);
    source.at += 8;
    source.imageDataLeft -= 12;
    if (!FramingWithinBound(++source.chunks, qint64(source.at)))
        png_error(png, "too many chunks");
    return true;
}

// Inflates the next stored block's rows, deflate block by block, and never
// past the last row. Where the data ends or is damaged, the stored blocks
// end with a last, empty one: libpng refuses the picture if it still misses
// rows.
void InflateBlock(png_structp png, Source &source)
{
    z_stream &z = source.inflater;
    z.next_out = source.block + 5;
    z.avail_out = uInt(std::min<long long>(65535, source.rowBytesLeft));
    const uInt wanted = z.avail_out;
    while (!source.ended && z.avail_out > 0) {
        if (z.avail_in == 0) {
            if (source.chunkLeft == 0) {
                source.at += 4; // the checksum, checked with the chunk
                if (!NextImageChunk(png, source)) {
                    source.ended = true;
                    break;
                }
            }
            const std::size_t piece = std::min<std::size_t>(source.chunkLeft, 1 << 16);
            z.next_in = const_cast<unsigned char *>(source.data + source.at);
            z.avail_in = uInt(piece);
            source.at += piece;
            source.chunkLeft -= piece;
            source.imageDataLeft -= qint64(piece);
        }
        source.ended = inflate(&z, Z_BLOCK) != Z_OK;
        // At the end of each block, and once after the zlib header.
        if (z.data_type & 128)
            ++source.blocks;
        if (source.imageDataLeft + qint64(z.avail_in) < 0 ||
            source.blocks > source.baseBlocks + qint64(z.total_out) / 256)
            png_error(png, "more image data than its rows");
    }
    const std::size_t made = wanted - z.avail_out;
    source.rowBytesLeft -= qint64(made);
    source.ended = source.ended || source.rowBytesLeft == 0;
    source.blockAt = 0;
    if (made == 0) {
        // The last block, empty, and the rows' checksum; then, where libpng
        // reads on to the chunk's end because rows are missing, bytes it
        // refuses.
        const uLong sum = source.rowsChecksum;
        const unsigned char tail[] = {1,
                                      0,
                                      0,
                                      0xff,
                                      0xff,
                                      std::uint8_t(sum >> 24),
                                      std::uint8_t(sum >> 16),
                                      std::uint8_t(sum >> 8),
                                      std::uint8_t(sum)};
        std::memset(source.block, 0, 1024);
        if (!source.tailGiven)
            std::memcpy(source.block, tail, sizeof tail);
        source.blockSize = source.tailGiven ? 1024 : sizeof tail;
        source.tailGiven = true;
        return;
    }
    source.rowsChecksum = adler32(source.rowsChecksum, source.block + 5, uInt(made));
    source.block[0] = 0; // a stored block, not the last
    source.block[1] = std::uint8_t(made);
    source.block[2] = std::uint8_t(made >> 8);
    source.block[3] = std::uint8_t(~made);
    source.block[4] = std::uint8_t(~made >> 8);
    source.blockSize = 5 + made;
}

// The filtered rows' bytes, each row with its filter byte.
long long FilteredBytes(png_uint_32 width, png_uint_32 height, int bitsPerPixel, bool interlaced)
{
    const auto rowBytes = [bitsPerPixel](long long columns) {
        return columns == 0 ? 0 : 1 + (columns * bitsPerPixel + 7) / 8;
    };
    long long filtered = 0;
    if (!interlaced)
        filtered = height * rowBytes(width);
    else
        for (int pass = 0; pass < 7; ++pass)
            filtered += PNG_PASS_ROWS(height, pass) * rowBytes(PNG_PASS_COLS(width, pass));
    return filtered;
}

// The first IDAT chunk's header: libpng is told of one chunk as long as a
// zlib stream of stored blocks of the rows, ending with their checksum,
// since the read ends with the last row. The file's own chunks have their
// checksums checked here instead, each before its data is inflated.
void BeginImageData(png_structp png, Source &source, png_bytep out)
{
    source.inImageData = true;
    if (!NextImageChunk(png, source))
        png_error(png, "damaged image data");
    if (inflateInit(&source.inflater) != Z_OK)
        png_error(png, "out of memory");
    source.inflating = true;
    // The file's stream is not checked for its checksum, which comes after
    // the last row; the one chunk handed on has no checksum of its own.
    inflateValidate(&source.inflater, 0);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
    const png_infop info = source.info;
    source.rowBytesLeft =
        FilteredBytes(png_get_image_width(png, info), png_get_image_height(png, info),
                      png_get_channels(png, info) * png_get_bit_depth(png, info),
                      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
    const long long length =
        2 + source.rowBytesLeft + 5 * ((source.rowBytesLeft + 65534) / 65535) + 9;
    for (int i = 0; i < 4; ++i)
        out[i] = png_byte(length >> (24 - 8 * i));
    std::memcpy(out + 4, "IDAT", 4);
    static constexpr unsigned char zlibHeader[] = {0x78, 0x01};
    std::memcpy(source.block, zlibHeader, 2);
    source.blockAt = 0;
    source.blockSize = 2;
}

void ReadBytes(png_structp png, png_bytep out, std::size_t count)
{
    Source &source = *static_cast<Source *>(png_get_io_ptr(png));
    if (source.rowsLeft == 0)
        png_longjmp(png, kAllRowsRead);
    if (source.inImageData) {
        if (png_get_io_state(png) & PNG_IO_CHUNK_HDR)
            png_error(png, "image data ends before the last row");
        while (count > 0) {
            if (source.blockAt == source.blockSize)
                InflateBlock(png, source);
            const std::size_t piece = std::min(count, source.blockSize - source.blockAt);
            std::memcpy(out, source.block + source.blockAt, piece);
            source.blockAt += piece;
            out += piece;
            count -= piece;
        }
        return;
    }
    if (count > source.size - source.at)
        png_error(png, "cut short");
    if (png_get_io_state(png) & PNG_IO_CHUNK_HDR) {
        if (!FramingWithinBound(++source.chunks, qint64(source.at)))
            png_error(png, "too many chunks");
        if (count == 8 && std::memcmp(source.data + source.at + 4, "IDAT", 4) == 0)
            return BeginImageData(png, source, out);
    }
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

// The most image data that the picture's rows can justify, chunk framing
// included. Deflate stores a row in at most its own bytes plus 5 in each
// 64 KiB stored block, and an encoder of fixed Huffman codes alone takes
// up to 9/8 of them: twice the filtered rows' bytes leaves room for any
// encoder. Each row may have an IDAT chunk and a flush of its own, 32 bytes,
// and the zlib header and checksum come once.
long long ImageDataBudget(long long filtered, long long rows)
{
    return 2 * filtered + 32 * rows + (64 << 10);
}

// The most deflate blocks, but for one for each 256 bytes inflated: zlib
// ends a block every 16,383 symbols of a byte or more (every 511 at its
// memory level 3, every 127 only at level 1), other encoders every 16,384
// or more or not at all, and one that flushes each row adds an empty block
// or two a row. An empty block of dynamic Huffman codes costs inflate 0.4
// to 1.1 us, to build its code tables.
long long BaseBlocks(long long rows)
{
    return 2 * rows + 1024;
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
    Source source{data, size, 0, -1, info};
    const auto end = [&](Outcome outcome) {
        if (source.inflating)
            inflateEnd(&source.inflater);
        png_destroy_read_struct(&png, &info, nullptr);
        return outcome;
    };
    if (const int jumped = setjmp(png_jmpbuf(png)))
        return end(jumped == kAllRowsRead ? Outcome::Decoded : Outcome::Invalid);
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
    // As the file stores them, before any transformation.
    const int bitsPerPixel = png_get_channels(png, info) * png_get_bit_depth(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (!destination.fits(static_cast<int>(width), static_cast<int>(height)))
        return end(Outcome::Invalid);
    AskForArgb32(png);
    const int passes = png_set_interlace_handling(png);
    png_set_read_user_transform_fn(png, CountRow);
    png_read_update_info(png, info);
    source.rowsLeft = RowsToDecode(width, height, interlaced);
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    source.imageDataLeft =
        ImageDataBudget(FilteredBytes(width, height, bitsPerPixel, interlaced), source.rowsLeft);
    source.baseBlocks = BaseBlocks(source.rowsLeft);

    std::size_t stride = 0;
    unsigned char *const pixels = destination.allocate(destination.owner, static_cast<int>(width),
                                                       static_cast<int>(height), alpha, &stride);
    if (!pixels)
        return end(Outcome::OutOfMemory);
    // Each pass of an interlaced file adds its pixels to the rows the
    // earlier passes wrote. The last row ends the read: whatever follows,
    // the end chunk included, is never inflated or looked for.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, pixels + y * stride, nullptr);
    return end(Outcome::Decoded);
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

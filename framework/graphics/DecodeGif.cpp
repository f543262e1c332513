// SPDX-License-Identifier: MIT

#include "graphics/DecodeGif.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/HugePageImage.h"
#include "graphics/PictureLimits.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <new>
#include <vector>

namespace framework {
namespace {

// Decodes the first frame of a GIF held in memory onto a bitmap of the file's logical screen,
// using giflib. The library pulls its input through ReadBytes, which moves the position in the
// Source it gets as user data, so records and rows must be taken in file order. DecodeGif finds
// the frame, checks the sizes and decodes one row before it makes the bitmap, then places the rows
// as RowOrder lists them. A read that fails up to that first row throws EInvalidGraphic; a later
// one leaves a partial picture.
struct Source
{
    const QByteArray &bytes;
    qsizetype at = 0;
};

int ReadBytes(GifFileType *gif, GifByteType *out, int count)
{
    Source &source = *static_cast<Source *>(gif->UserData);
    // Near the end of the data this gives fewer bytes than asked, or 0, so the position never
    // passes the end; giflib takes a short count as a read error.
    const int available = int(std::min<qsizetype>(count, source.bytes.size() - source.at));
    std::memcpy(out, source.bytes.constData() + source.at, size_t(available));
    source.at += available;
    return available;
}

struct GifCloser
{
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

void Check(int result)
{
    if (result == GIF_ERROR)
        throw EInvalidGraphic();
}

// Skips the extensions before the first frame, keeping its transparent
// colour; false when the file ends without a frame.
bool FindFirstFrame(GifFileType *gif, int *transparent)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        Check(DGifGetRecordType(gif, &type));
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            Check(DGifGetImageDesc(gif));
            return true;
        }
        if (type != EXTENSION_RECORD_TYPE)
            continue;
        int code = 0;
        GifByteType *block = nullptr;
        Check(DGifGetExtension(gif, &code, &block));
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control{};
            // A later control block overwrites an earlier one, so the last before the frame
            // counts; one without transparency sets NO_TRANSPARENT_COLOR (-1) again.
            Check(DGifExtensionToGCB(block[0], block + 1, &control));
            *transparent = control.TransparentColor;
        }
        // The remaining sub-blocks must be read to the end, or the next record type would be taken
        // from the middle of this extension.
        while (block)
            Check(DGifGetExtensionNext(gif, &block));
    }
}

// The frame's rows in the order an interlaced frame stores them.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // Four passes visit each row once: a height of 10 gives 0, 8, then 4, then 2, 6, then 1, 3, 5,
    // 7, 9.
    static constexpr int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = first[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

QImage DecodeGif(const QByteArray &bytes)
{
    // Declared before the GifFile, so it outlives the decoder that keeps a pointer to it.
    Source source{bytes};
    GifFile gif(DGifOpen(&source, ReadBytes, nullptr));
    if (!gif)
        throw EInvalidGraphic();
    int transparent = NO_TRANSPARENT_COLOR;
    if (!FindFirstFrame(gif.get(), &transparent))
        throw EInvalidGraphic();
    const GifImageDesc &frame = gif->Image;
    const ColorMapObject *const palette = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // A screen of no size is taken to be the frame's extent.
    const QSize screen(gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width,
                       gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height);
    if (!palette || !Drawable(screen) || !Drawable(QSize(frame.Width, frame.Height)))
        throw EInvalidGraphic();

    // The first row is decoded before the screen is made: a header with no
    // picture after it takes no memory.
    std::vector<GifPixelType> line(size_t(frame.Width));
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
        throw EInvalidGraphic();

    const bool alpha = transparent >= 0;
    QImage image =
        HugePageImage(screen.width(), screen.height(),
                      alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc(); // reported as the press's own
    // A pixel may hold an index past the palette's end; it becomes opaque black instead of reading
    // outside the colours.
    const auto colour = [palette](int index) {
        if (index < 0 || index >= palette->ColorCount)
            return qRgb(0, 0, 0);
        const GifColorType &c = palette->Colors[index];
        return qRgb(c.Red, c.Green, c.Blue);
    };
    // The frame may leave parts of the screen uncovered, and transparent pixels are skipped below,
    // so both show this fill.
    image.fill(alpha ? 0 : colour(gif->SBackGroundColor));

    const std::vector<int> rows = RowOrder(frame.Height, frame.Interlace);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            break; // cut short: drawn as far as it goes
        const int y = frame.Top + rows[i];
        // The row has already been decoded, which keeps the stream in step; the loop goes on
        // because an interlaced file may store higher rows later.
        if (y >= screen.height())
            continue;
        auto *const out = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Clips at the screen's right edge: with Left 8, a width of 5 and a screen 10 wide, only
        // columns 8 and 9 are written.
        for (int x = 0; x < frame.Width && frame.Left + x < screen.width(); ++x)
            if (line[size_t(x)] != transparent)
                out[frame.Left + x] = colour(line[size_t(x)]);
    }
    return image;
}

} // namespace framework

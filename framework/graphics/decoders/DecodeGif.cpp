// SPDX-License-Identifier: MIT

#include "graphics/decoders/DecodeGif.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/PictureLimits.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <new>
#include <vector>

namespace framework {
namespace {

// The frame's LZW codes as far as giflib has read them, followed only so
// far as to know each code's width as giflib reads it, to count the clear
// codes: each costs giflib a reset of its whole table of 4096 codes, as
// much as a few hundred pixels, while any other code before the frame's last
// pixel stands for at least one pixel.
struct Codes
{
    int minimum = 0, clear = 0;
    bool ended = true;
    int running = 0, bits = 0, limit = 0;
    int blockLeft = 0; // of the data sub-block
    quint32 shift = 0;
    int shiftBits = 0;
    qint64 clears = 0;
};

void ClearTable(Codes &codes)
{
    codes.running = codes.clear + 2;
    codes.bits = codes.minimum + 1;
    codes.limit = 1 << codes.bits;
}

Codes StartCodes(int minimum)
{
    Codes codes;
    codes.minimum = minimum;
    codes.clear = 1 << minimum;
    codes.ended = minimum < 1 || minimum > 11; // giflib refuses these
    ClearTable(codes);
    return codes;
}

// Takes in the data bytes in [from, to), each sub-block's length first,
// and counts the sub-blocks into `blocks`.
void FollowCodes(Codes &codes, const unsigned char *data, qsizetype from, qsizetype to,
                 qint64 *blocks)
{
    for (qsizetype at = from; at < to && !codes.ended; ++at) {
        if (codes.blockLeft == 0) {
            ++*blocks;
            codes.blockLeft = data[at];
            codes.ended = codes.blockLeft == 0;
            continue;
        }
        --codes.blockLeft;
        codes.shift |= quint32(data[at]) << codes.shiftBits;
        for (codes.shiftBits += 8; codes.shiftBits >= codes.bits && !codes.ended;) {
            const int code = int(codes.shift & ((1u << codes.bits) - 1));
            codes.shift >>= codes.bits;
            codes.shiftBits -= codes.bits;
            // As giflib widens the codes: the table full, they stay 12 bits.
            if (codes.running < 4097 && ++codes.running > codes.limit && codes.bits < 12) {
                codes.limit <<= 1;
                ++codes.bits;
            }
            if (code == codes.clear) {
                ++codes.clears;
                ClearTable(codes);
            } else {
                codes.ended = code == codes.clear + 1;
            }
        }
    }
}

struct Source
{
    const QByteArray &bytes;
    qsizetype at = 0;
    // Extension records and blocks, and the frame's blocks: each costs
    // giflib a round of calls.
    qint64 blocks = 0;
    // From the frame's first data byte on, with the most clear codes that
    // its pixels justify (see MostClearCodes).
    bool following = false;
    Codes codes = {};
    qsizetype followed = 0;
    qint64 mostClears = 0;
    bool overBudget = false;
};

// Encoders clear the table when it is full, every few thousand codes, or,
// writing uncompressed data, every 254, 126 or 62 codes: one clear code in
// 32 pixels, and 65536 besides, admits them all at any size. Only an
// encoder that clears every few codes goes beyond it, on a large frame,
// where its clear codes would cost giflib several times its pixels.
qint64 MostClearCodes(const GifImageDesc &frame)
{
    return qint64(frame.Width) * frame.Height / 32 + 65536;
}

int ReadBytes(GifFileType *gif, GifByteType *out, int count)
{
    Source &source = *static_cast<Source *>(gif->UserData);
    if (source.following) {
        const auto *const data = reinterpret_cast<const unsigned char *>(source.bytes.constData());
        FollowCodes(source.codes, data, source.followed, source.at, &source.blocks);
        source.followed = source.at;
        if (source.codes.clears > source.mostClears ||
            !FramingWithinBound(source.blocks, source.at)) {
            source.overBudget = true;
            return 0;
        }
    }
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

void CountBlock(GifFileType *gif)
{
    Source &source = *static_cast<Source *>(gif->UserData);
    if (!FramingWithinBound(++source.blocks, source.at))
        throw EInvalidGraphic();
}

// Skips the extensions before the first frame, keeping its transparent
// colour; false when the file ends without a frame.
bool FindFirstFrame(GifFileType *gif, int *transparent)
{
    for (;;) {
        CountBlock(gif);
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
            Check(DGifExtensionToGCB(block[0], block + 1, &control));
            *transparent = control.TransparentColor;
        }
        while (block) {
            CountBlock(gif);
            Check(DGifGetExtensionNext(gif, &block));
        }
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
    static constexpr int first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = first[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

QImage DecodeGif(const QByteArray &bytes)
{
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

    // giflib has read the LZW code size, and reads the data from here.
    source.codes = StartCodes(static_cast<unsigned char>(bytes[source.at - 1]));
    source.following = true;
    source.followed = source.at;
    source.mostClears = MostClearCodes(frame);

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
    const auto colour = [palette](int index) {
        if (index < 0 || index >= palette->ColorCount)
            return qRgb(0, 0, 0);
        const GifColorType &c = palette->Colors[index];
        return qRgb(c.Red, c.Green, c.Blue);
    };
    image.fill(alpha ? 0 : colour(gif->SBackGroundColor));

    const std::vector<int> rows = RowOrder(frame.Height, frame.Interlace);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            break; // cut short: drawn as far as it goes
        const int y = frame.Top + rows[i];
        if (y >= screen.height())
            continue;
        auto *const out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < frame.Width && frame.Left + x < screen.width(); ++x)
            if (line[size_t(x)] != transparent)
                out[frame.Left + x] = colour(line[size_t(x)]);
    }
    if (source.overBudget)
        throw EInvalidGraphic();
    return image;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/DecodeGif.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <optional>
#include <vector>

namespace framework {
namespace {

// Follows the frame's LZW codes through the bytes giflib has read, only as
// far as to know each code's width as giflib reads it, and counts the clear
// codes: each costs giflib a reset of its whole table of 4096 codes, as
// much as a few hundred pixels, while any other code before the frame's last
// pixel stands for at least one pixel. It also counts the data's blocks.
class ClearCodes
{
public:
    explicit ClearCodes(int minimum)
        : minimum_(minimum), clear_(1 << minimum), ended_(minimum < 1 || minimum > 11)
    {
        Reset();
    }

    // Takes in the data bytes in [from, to), a sub-block's length first.
    void Follow(const unsigned char *data, qsizetype from, qsizetype to, qint64 *blocks)
    {
        for (qsizetype at = from; at < to && !ended_; ++at) {
            if (blockLeft_ == 0) {
                ++*blocks;
                blockLeft_ = data[at];
                ended_ = blockLeft_ == 0;
                continue;
            }
            --blockLeft_;
            shift_ |= quint32(data[at]) << shiftBits_;
            for (shiftBits_ += 8; shiftBits_ >= bits_ && !ended_;) {
                const int code = int(shift_ & ((1u << bits_) - 1));
                shift_ >>= bits_;
                shiftBits_ -= bits_;
                // As giflib widens the codes: the table full, they stay 12 bits.
                if (running_ < 4097 && ++running_ > limit_ && bits_ < 12) {
                    limit_ <<= 1;
                    ++bits_;
                }
                if (code == clear_) {
                    ++count_;
                    Reset();
                } else {
                    ended_ = code == clear_ + 1;
                }
            }
        }
    }

    qint64 Count() const { return count_; }

private:
    void Reset()
    {
        running_ = clear_ + 2;
        bits_ = minimum_ + 1;
        limit_ = 1 << bits_;
    }

    int minimum_, clear_;
    bool ended_;
    int running_ = 0, bits_ = 0, limit_ = 0;
    int blockLeft_ = 0;
    quint32 shift_ = 0;
    int shiftBits_ = 0;
    qint64 count_ = 0;
};

struct Source
{
    const QByteArray &bytes;
    qsizetype at = 0;
    // Extension records and blocks, and the frame's blocks: each costs
    // giflib a round of calls.
    qint64 blocks = 0;
    // From the frame's first data byte on, with the most clear codes that
    // its pixels justify (see MostClearCodes).
    std::optional<ClearCodes> clears = std::nullopt;
    qsizetype followed = 0;
    qint64 mostClears = 0;
    bool overBudget = false;
};

// Encoders clear the table when it is full, every few thousand codes, or,
// writing uncompressed data, every 254 or 126 codes: one clear code in 32
// pixels, and 65536 besides, admits them all. A frame of a picture that
// small, or for larger ones only an encoder that clears every few codes,
// goes beyond that: the clear codes would cost giflib up to ten times the
// pixels.
qint64 MostClearCodes(const GifImageDesc &frame)
{
    return qint64(frame.Width) * frame.Height / 32 + 65536;
}

int ReadBytes(GifFileType *gif, GifByteType *out, int count)
{
    Source &source = *static_cast<Source *>(gif->UserData);
    if (source.clears) {
        const auto *const data = reinterpret_cast<const unsigned char *>(source.bytes.constData());
        source.clears->Follow(data, source.followed, source.at, &source.blocks);
        source.followed = source.at;
        if (source.clears->Count() > source.mostClears ||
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
    source.clears.emplace(static_cast<unsigned char>(bytes[source.at - 1]));
    source.followed = source.at;
    source.mostClears = MostClearCodes(frame);

    // The first row is decoded before the screen is made: a header with no
    // picture after it takes no memory.
    std::vector<GifPixelType> line(size_t(frame.Width));
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
        throw EInvalidGraphic();

    const bool alpha = transparent >= 0;
    QImage image(screen, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        throw EInvalidGraphic();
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

// SPDX-License-Identifier: MIT

#include "graphics/decoders/DecodeBmp.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <new>

namespace framework {
namespace {

constexpr qsizetype kFileHeader = 14;

enum : quint32
{
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

[[noreturn]] void Refuse()
{
    throw EInvalidGraphic();
}

// Little-endian fields; one past the end refuses the picture.
class Fields
{
public:
    explicit Fields(QByteArrayView bytes) : bytes_(bytes) {}
    void Need(qint64 end) const
    {
        if (end > bytes_.size())
            Refuse();
    }
    quint32 U32(qsizetype at) const
    {
        Need(at + 4);
        return qFromLittleEndian<quint32>(bytes_.data() + at);
    }
    quint16 U16(qsizetype at) const
    {
        Need(at + 2);
        return qFromLittleEndian<quint16>(bytes_.data() + at);
    }

private:
    QByteArrayView bytes_;
};

// What the header, its bit masks and its palette say.
struct Header
{
    quint32 size = 0;
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bits = 0;
    quint32 compression = kRgb;
    quint32 coloursUsed = 0;
    // Red, green, blue and alpha; an alpha of 0 is opaque.
    std::array<quint32, 4> masks{};
    // Indices past a palette shorter than its bits allow are transparent,
    // as Qt's reader drew them.
    std::array<QRgb, 256> palette{};
    bool shortPalette = false;
    // Where the header, its masks and its palette end.
    qsizetype end = 0;
};

bool KnownSize(quint32 size)
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
           size == 108 || size == 124;
}

// The sides and bits of the header at the start of dib, without its masks
// and palette.
Header ReadShape(QByteArrayView dib)
{
    const Fields fields(dib);
    Header h;
    h.size = fields.U32(0);
    int planes = 0;
    if (h.size == 12) {
        h.width = fields.U16(4);
        h.height = fields.U16(6);
        planes = fields.U16(8);
        h.bits = fields.U16(10);
    } else if (KnownSize(h.size)) {
        fields.Need(h.size);
        h.width = qint32(fields.U32(4));
        h.height = qint32(fields.U32(8));
        planes = fields.U16(12);
        h.bits = fields.U16(14);
        // OS/2's 16-byte header stops here: uncompressed, a full palette.
        if (h.size >= 40) {
            h.compression = fields.U32(16);
            h.coloursUsed = fields.U32(32);
        }
    } else {
        Refuse();
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    if (planes != 1 || h.width <= 0 || h.height == 0)
        Refuse();
    return h;
}

// The whole header: its shape, then the bit masks and palette. `icon`: the
// fourth byte of a 32-bit pixel is its alpha, as icons store it.
Header ReadHeader(QByteArrayView dib, bool icon)
{
    Header h = ReadShape(dib);
    const Fields fields(dib);
    const bool fields16or32 = h.bits == 16 || h.bits == 32;
    bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    // An icon's bitmap is never compressed, whatever its header says, as
    // Windows, Qt's reader and ImageMagick read it; it may have bit masks.
    if (icon && !(bitFields && fields16or32)) {
        h.compression = kRgb;
        bitFields = false;
    }
    const bool valid = (h.compression == kRgb && (h.bits == 1 || h.bits == 4 || h.bits == 8 ||
                                                  h.bits == 24 || fields16or32)) ||
                       (h.compression == kRle8 && h.bits == 8) ||
                       (h.compression == kRle4 && h.bits == 4) || (bitFields && fields16or32);
    if (!valid)
        Refuse();

    qsizetype at = h.size;
    std::array<quint32, 4> given{};
    if (h.size == 52 || h.size == 56 || h.size >= 108) {
        for (int i = 0; i < 3; ++i)
            given[i] = fields.U32(40 + 4 * i);
        if (h.size >= 56)
            given[3] = fields.U32(52);
    } else if (bitFields) {
        // After a header too short to hold them.
        const int count = h.compression == kAlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; ++i)
            given[i] = fields.U32(at + 4 * i);
        at += 4 * count;
    }
    if (bitFields)
        h.masks = given;
    else if (h.bits == 16)
        h.masks = {0x7c00, 0x3e0, 0x1f, 0};
    else
        h.masks = {0xff0000, 0xff00, 0xff, 0};
    // A 32-bit uncompressed file has alpha where its header says so in the
    // usual place, as Qt's reader took it.
    if (h.compression == kRgb && h.bits == 32 && (icon || given[3] == 0xff000000))
        h.masks[3] = 0xff000000;

    if (h.bits <= 8) {
        const quint32 colours = h.coloursUsed ? h.coloursUsed : 1u << h.bits;
        if (colours > 256)
            Refuse();
        h.shortPalette = colours < 1u << h.bits;
        const int entry = h.size == 12 ? 3 : 4;
        fields.Need(at + qsizetype(colours) * entry);
        const auto *const table = reinterpret_cast<const uchar *>(dib.data()) + at;
        for (quint32 i = 0; i < colours; ++i)
            h.palette[i] = qRgb(table[entry * i + 2], table[entry * i + 1], table[entry * i]);
        at += qsizetype(colours) * entry;
    }
    h.end = at;
    return h;
}

// The picture's size, refused before any memory is taken for it.
QSize DrawableSize(const Header &h)
{
    const QSize size(int(std::min<qint64>(h.width, kMaxSide + 1)),
                     int(std::min<qint64>(h.height, kMaxSide + 1)));
    if (!Drawable(size))
        Refuse();
    return size;
}

qint64 Stride(qint64 width, int bits)
{
    return (width * bits + 31) / 32 * 4;
}

QImage NewBitmap(QSize size, bool alpha)
{
    QImage image =
        HugePageImage(size.width(), size.height(),
                      alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

// One channel taken out by its mask and scaled to 8 bits, rounded; of a
// mask wider than 8 bits its top 8 are taken.
class Channel
{
public:
    explicit Channel(quint32 mask)
    {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        const int width = std::bit_width(mask >> shift_);
        if (width > 8)
            shift_ += width - 8;
        max_ = mask >> shift_;
        for (quint32 v = 0; v <= max_; ++v)
            levels_[v] = uchar((v * 255 + max_ / 2) / max_);
    }
    bool Empty() const { return max_ == 0; }
    int Of(quint32 pixel) const { return levels_[(pixel >> shift_) & max_]; }

private:
    int shift_ = 0;
    quint32 max_ = 0;
    std::array<uchar, 256> levels_{};
};

// The pixels of 16 and 32 bits by their masks.
class Channels
{
public:
    explicit Channels(const std::array<quint32, 4> &masks)
        : red_(masks[0]), green_(masks[1]), blue_(masks[2]), alpha_(masks[3]),
          xrgb_(masks[0] == 0xff0000 && masks[1] == 0xff00 && masks[2] == 0xff),
          argb_(xrgb_ && masks[3] == 0xff000000)
    {}
    bool Alpha() const { return !alpha_.Empty(); }
    QRgb Of(quint32 pixel) const
    {
        if (argb_)
            return qPremultiply(pixel);
        if (xrgb_ && alpha_.Empty())
            return pixel | 0xff000000;
        const QRgb colour = qRgb(red_.Of(pixel), green_.Of(pixel), blue_.Of(pixel));
        return alpha_.Empty() ? colour
                              : qPremultiply((colour & 0xffffff) | quint32(alpha_.Of(pixel)) << 24);
    }

private:
    Channel red_, green_, blue_, alpha_;
    bool xrgb_, argb_;
};

// One stored row of an uncompressed picture into the bitmap's row.
void DecodeRow(const Header &h, const Channels &channels, const uchar *in, QRgb *out, int width)
{
    switch (h.bits) {
    case 1:
        for (int x = 0; x < width; ++x)
            out[x] = h.palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            out[x] = h.palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xf];
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = h.palette[in[x]];
        break;
    case 24:
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = qRgb(in[2], in[1], in[0]);
        break;
    case 16:
        for (int x = 0; x < width; ++x, in += 2)
            out[x] = channels.Of(qFromLittleEndian<quint16>(in));
        break;
    default:
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = channels.Of(qFromLittleEndian<quint32>(in));
        break;
    }
}

// The bitmap's row for a stored row: bottom-up unless the height was
// negative.
QRgb *RowOf(QImage &image, const Header &h, qint64 stored)
{
    const int y = int(h.topDown ? stored : h.height - 1 - stored);
    return reinterpret_cast<QRgb *>(image.scanLine(y));
}

// Every row must be in the file: none is left undrawn.
QImage DecodeUncompressed(const Header &h, QByteArrayView dib, qsizetype at, bool alpha)
{
    const QSize size = DrawableSize(h);
    const qint64 stride = Stride(h.width, h.bits);
    if (at + stride * h.height > dib.size())
        Refuse();
    const Channels channels(h.masks);
    QImage image = NewBitmap(size, alpha || channels.Alpha() || h.shortPalette);
    const auto *const data = reinterpret_cast<const uchar *>(dib.data()) + at;
    for (qint64 r = 0; r < h.height; ++r)
        DecodeRow(h, channels, data + r * stride, RowOf(image, h, r), size.width());
    return image;
}

// A picture needs at most a delta of four bytes a pixel, and the end of
// each row; more codes than that are the file's, not the picture's, and
// would cost a pass over them for nothing.
qint64 RunLengthBudget(const Header &h)
{
    return 4 * h.width * h.height + 2 * h.height + 64;
}

// Run-length codes of 8 or 4 bits a pixel, drawn over the first colour:
// what they skip, or leave undrawn where they end early, is that colour,
// as Pillow draws it. Runs past a row's end are cut there, and a delta
// past the last row ends the picture.
QImage DecodeRunLength(const Header &h, QByteArrayView dib, qsizetype at)
{
    const QSize size = DrawableSize(h);
    QImage image = NewBitmap(size, h.shortPalette);
    image.fill(h.palette[0]);
    const auto *const data = reinterpret_cast<const uchar *>(dib.data());
    const qsizetype end = dib.size();
    const qint64 budget = at + RunLengthBudget(h);
    const bool nibbles = h.compression == kRle4;
    const int width = size.width();
    qint64 x = 0, y = 0;
    QRgb *row = RowOf(image, h, 0);
    const auto put = [&](int index) {
        if (x < width)
            row[x] = h.palette[index];
        ++x;
    };
    while (y < h.height && at + 2 <= end) {
        if (at > budget)
            Refuse();
        const int count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) { // a run of one index, or of two alternating
            for (int i = 0; i < count && x < width; ++i)
                put(nibbles ? (i & 1 ? value & 0xf : value >> 4) : value);
            continue;
        }
        if (value == 0) { // the end of a row
            x = 0;
            if (++y < h.height)
                row = RowOf(image, h, y);
        } else if (value == 1) { // the end of the picture
            break;
        } else if (value == 2) { // a delta
            if (at + 2 > end)
                break;
            x = std::min<qint64>(x + data[at], width);
            y += data[at + 1];
            at += 2;
            if (y < h.height)
                row = RowOf(image, h, y);
        } else { // `value` indices as they are, padded to two bytes
            const qsizetype bytes = nibbles ? (value + 1) / 2 : value;
            const qsizetype given = std::min<qsizetype>(bytes, end - at);
            for (qsizetype i = 0; i < given; ++i) {
                if (!nibbles) {
                    put(data[at + i]);
                    continue;
                }
                put(data[at + i] >> 4);
                if (2 * i + 1 < value)
                    put(data[at + i] & 0xf);
            }
            at += std::min<qsizetype>(bytes + (bytes & 1), end - at);
        }
    }
    return image;
}

QImage DecodePixels(const Header &h, QByteArrayView dib, qsizetype at)
{
    if (at >= dib.size())
        Refuse(); // not a byte of pixels
    if (h.compression == kRle8 || h.compression == kRle4)
        return DecodeRunLength(h, dib, at);
    return DecodeUncompressed(h, dib, at, false);
}

} // namespace

QImage DecodeBmp(const QByteArray &bytes)
{
    if (bytes.size() < kFileHeader + 12)
        Refuse();
    const QByteArrayView dib = QByteArrayView(bytes).sliced(kFileHeader);
    const Header h = ReadHeader(dib, false);
    // Pixels said to start past the end are not read from elsewhere; said to
    // start within the header or palette, they follow it, as Qt's reader
    // took them.
    const qint64 pixelsAt = qFromLittleEndian<quint32>(bytes.constData() + 10);
    if (pixelsAt > bytes.size())
        Refuse();
    return DecodePixels(h, dib, std::max<qsizetype>(h.end, qsizetype(pixelsAt) - kFileHeader));
}

std::optional<IconBitmapShape> ShapeOfIconBitmap(QByteArrayView entry)
{
    try {
        const Header h = ReadShape(entry);
        if (h.topDown || h.height < 2)
            return std::nullopt;
        return IconBitmapShape{QSize(int(std::min<qint64>(h.width, kMaxSide + 1)),
                                     int(std::min<qint64>(h.height / 2, kMaxSide + 1))),
                               h.bits};
    } catch (const EInvalidGraphic &) {
        return std::nullopt;
    }
}

QImage DecodeIconBitmap(QByteArrayView entry)
{
    Header h = ReadHeader(entry, true);
    // The image, then its mask, bottom-up.
    if (h.topDown || h.height < 2)
        Refuse();
    h.height /= 2;
    DrawableSize(h);
    qsizetype at = h.end;
    // A table of colours may come before pixels of more than 8 bits too.
    if (h.bits > 8 && h.coloursUsed <= 256)
        at += qsizetype(h.coloursUsed) * 4;
    const qint64 stride = Stride(h.width, h.bits);
    // Some 32-bit icons leave their alpha at zero and have only the mask.
    if (h.bits == 32 && h.masks[3] == 0xff000000 && at + stride * h.height <= entry.size()) {
        bool anyAlpha = false;
        const auto *const data = reinterpret_cast<const uchar *>(entry.data()) + at;
        for (qint64 i = 3; i < stride * h.height && !anyAlpha; i += 4)
            anyAlpha = data[i] != 0;
        if (!anyAlpha)
            h.masks[3] = 0;
    }
    if (at >= entry.size())
        Refuse();
    QImage image = DecodeUncompressed(h, entry, at, true);

    // An image of its own alpha is drawn by that alone, as Windows draws it:
    // its mask is for where alpha is not understood.
    if (h.masks[3] != 0)
        return image;
    const qint64 maskStride = Stride(h.width, 1);
    const qint64 maskAt = at + stride * h.height;
    if (maskAt + maskStride * h.height > entry.size())
        Refuse();
    const auto *const mask = reinterpret_cast<const uchar *>(entry.data()) + maskAt;
    for (qint64 r = 0; r < h.height; ++r) {
        const uchar *const in = mask + r * maskStride;
        QRgb *const out = RowOf(image, h, r);
        for (int x = 0; x < image.width(); ++x)
            if ((in[x >> 3] >> (7 - (x & 7))) & 1)
                out[x] = 0;
    }
    return image;
}

} // namespace framework

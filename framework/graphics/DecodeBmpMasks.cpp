// SPDX-License-Identifier: MIT

#include "graphics/DecodeBmpMasks.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <bit>
#include <cstdlib>

namespace framework {
namespace {

// Decodes bitmaps whose header carries a bit mask for each colour channel. HasMaskHeader must have
// accepted the bytes first, since DecodeBmpMasks reads the header fields without checking the
// length again. It then validates the sizes, masks and pixel range, and a Channel per mask turns
// each stored pixel into 8-bit components.
constexpr int kFileHeader = 14;

quint32 Le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 Le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// One channel taken out by its mask and scaled to 8 bits.
class Channel
{
public:
    // A zero mask is handled apart, as its 32 trailing zeros would be too large a shift. Mask
    // 0x7E0 gives shift 5 and maximum 63.
    explicit Channel(quint32 mask)
        : shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? mask >> shift_ : 0), mask_(mask)
    {}
    bool Empty() const { return max_ == 0; }
    int Of(quint32 pixel) const
    {
        // Rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. An empty channel would divide
        // by zero, so callers test Empty first.
        return int((quint64((pixel & mask_) >> shift_) * 255 + max_ / 2) / max_);
    }

private:
    int shift_;
    quint32 max_;
    quint32 mask_;
};

} // namespace

bool HasMaskHeader(const QByteArray &bytes)
{
    if (bytes.size() < kFileHeader + 56)
        return false;
    const quint32 header = Le32(bytes, kFileHeader);
    const quint32 compression = Le32(bytes, kFileHeader + 16);
    return (header == 52 || header == 56) && (compression == 3 || compression == 6);
}

QImage DecodeBmpMasks(const QByteArray &bytes)
{
    const quint32 header = Le32(bytes, kFileHeader);
    const qint64 width = qint32(Le32(bytes, kFileHeader + 4));
    const qint64 height = qint32(Le32(bytes, kFileHeader + 8));
    const int bits = Le16(bytes, kFileHeader + 14);
    const Channel red(Le32(bytes, kFileHeader + 40)), green(Le32(bytes, kFileHeader + 44)),
        blue(Le32(bytes, kFileHeader + 48));
    const Channel alpha(header == 56 ? Le32(bytes, kFileHeader + 52) : 0);
    // Capped while still 64 bits wide, so that narrowing to int cannot wrap a huge side into a
    // small one.
    const QSize size(int(std::min<qint64>(width, kMaxSide + 1)),
                     int(std::min<qint64>(std::abs(height), kMaxSide + 1)));
    if ((bits != 16 && bits != 32) || red.Empty() || green.Empty() || blue.Empty() || width <= 0 ||
        !Drawable(size))
        throw EInvalidGraphic();
    // Rows are padded to 4 bytes: 3 pixels of 16 bits take 8 bytes, not 6.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    const qint64 pixelsAt = Le32(bytes, 10);
    // Covers all the rows at once, so the loops read without further checks.
    if (pixelsAt + stride * size.height() > bytes.size())
        throw EInvalidGraphic();

    QImage image(size, alpha.Empty() ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull())
        throw EInvalidGraphic();
    for (int y = 0; y < size.height(); ++y) {
        // Bottom-up unless the height is negative.
        const int stored = height > 0 ? size.height() - 1 - y : y;
        const char *const row = bytes.constData() + pixelsAt + stride * stored;
        auto *const out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 pixel = bits == 32 ? qFromLittleEndian<quint32>(row + 4 * x)
                                             : qFromLittleEndian<quint16>(row + 2 * x);
            out[x] = qRgba(red.Of(pixel), green.Of(pixel), blue.Of(pixel),
                           alpha.Empty() ? 255 : alpha.Of(pixel));
        }
    }
    // The loop stored colours not multiplied by alpha, so the conversion must come after it.
    if (!alpha.Empty())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/decoders/tiff/TiffSamples.h"

#include "graphics/decoders/tiff/TiffRows.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace framework {
namespace {

// The byte of a raster pixel that holds channel 0 (R) to 3 (A).
constexpr int ChannelByte(int channel)
{
    // The raster's pixels are 32-bit numbers with R lowest, so on a big-endian machine R is the
    // last byte in memory.
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? channel : 3 - channel;
}

template <typename T> T Load(const uchar *at)
{
    // Copied rather than read through a cast pointer, since a sample's address need not be aligned
    // for T.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

quint8 FromUnit(double value)
{
    // Written as a negated test because each comparison with NaN is false; converting NaN to an
    // integer would be undefined.
    if (!(value > 0)) // NaN too
        return 0;
    return value >= 1 ? 255 : quint8(value * 255 + 0.5);
}

} // namespace

// Each early return leaves readable_ false, so Read refuses the picture. The alpha fields may
// already be set by then: a layout left to the RGBA interface still reports its alpha.
TiffSamples::TiffSamples(TIFF *tiff) : tiff_(tiff)
{
    quint16 photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width_) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height_) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    quint16 extras = 0;
    quint16 *kinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);

    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        colours_ = 1;
    else if (photometric == PHOTOMETRIC_RGB)
        colours_ = 3;
    else
        return;
    if (samples_ < colours_)
        return;
    // Only the first extra sample can be alpha, and it follows the colours directly: sample 1 for
    // grey, 3 for RGB. Further extras are skipped in PutRow.
    if (samples_ > colours_ && extras > 0 && kinds &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        alphaAt_ = colours_;
        associated_ = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    } else if (colours_ == 3 && samples_ > 3 && (extras == 0 || !kinds || kinds[0] == 0)) {
        // As libtiff's RGBA interface takes an RGB picture's fourth sample
        // of no stated kind.
        alphaAt_ = colours_;
        associated_ = true;
        unspecified_ = true;
    }
    whiteIsZero_ = photometric == PHOTOMETRIC_MINISWHITE;
    separate_ = planar == PLANARCONFIG_SEPARATE;

    const bool floating = format_ == SAMPLEFORMAT_IEEEFP;
    const bool integer = format_ == SAMPLEFORMAT_UINT || format_ == SAMPLEFORMAT_INT;
    // Level relies on these widths: it has a branch for each of the three floating-point sizes,
    // and its integer arithmetic is for 1 to 32 bits.
    if (floating ? bits_ != 16 && bits_ != 32 && bits_ != 64 : !integer || bits_ < 1 || bits_ > 32)
        return;
    // What the RGBA interface reads right stays with it; it takes signed
    // samples as unsigned.
    const bool usual =
        format_ == SAMPLEFORMAT_UINT && (bits_ == 8 || bits_ == 16 || (colours_ == 1 && bits_ < 8));
    // Its reading of separate planes decodes a strip of each at once.
    if (usual && !separate_ && (colours_ == 3 || alphaAt_ < 0))
        return;

    tiled_ = TIFFIsTiled(tiff);
    if (tiled_) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &strileWidth_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &strileHeight_);
    } else {
        strileWidth_ = width_;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &strileHeight_);
        // An absent tag defaults to the largest 32-bit number, so one strip then covers the
        // height.
        strileHeight_ = std::min(strileHeight_, height_);
    }
    readable_ = width_ > 0 && height_ > 0 && strileWidth_ > 0 && strileHeight_ > 0;
}

// `index` counts samples from the start of the row, not bytes or pixels; the sample's width turns
// it into a position.
quint8 TiffSamples::Level(const uchar *row, qint64 index) const
{
    if (format_ == SAMPLEFORMAT_IEEEFP) {
        if (bits_ == 16)
            return FromUnit(float(Load<qfloat16>(row + 2 * index)));
        if (bits_ == 32)
            return FromUnit(Load<float>(row + 4 * index));
        return FromUnit(Load<double>(row + 8 * index));
    }
    // libtiff hands 16-, 24- and 32-bit samples over in the machine's byte
    // order; others are packed from the most significant bit.
    quint64 value = 0;
    switch (bits_) {
    case 8:
        value = row[index];
        break;
    case 16:
        value = Load<quint16>(row + 2 * index);
        break;
    case 32:
        value = Load<quint32>(row + 4 * index);
        break;
    case 24: {
        const uchar *const at = row + 3 * index;
        value = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? at[0] | at[1] << 8 | at[2] << 16
                                                : at[0] << 16 | at[1] << 8 | at[2];
        break;
    }
    // Gathers the bytes the sample touches, then shifts off the bits after it and masks those
    // before. For 12 bits, index 0 covers bits 0 to 11: bytes 0 and 1, shifted right by 4. Index 1
    // covers bits 12 to 23: bytes 1 and 2, with no shift. Even 31 bits touch at most 5 bytes,
    // which fit in 64 bits.
    default: {
        const qint64 first = index * bits_;
        const qint64 last = first + bits_ - 1;
        for (qint64 byte = first / 8; byte <= last / 8; ++byte)
            value = value << 8 | row[byte];
        value = (value >> (7 - last % 8)) & ((quint64(1) << bits_) - 1);
    }
    }
    // Signed samples from the most negative up: zero is middle grey.
    if (format_ == SAMPLEFORMAT_INT)
        value ^= quint64(1) << (bits_ - 1);
    // Scales to 0 to 255, rounding to nearest: at 12 bits top is 4095, and 2048 gives (522240 +
    // 2047) / 4095 = 128. The product needs 64 bits for 32-bit samples.
    const quint64 top = (quint64(1) << bits_) - 1;
    return quint8((value * 255 + top / 2) / top);
}

void TiffSamples::PutRow(quint32 *raster, const uchar *row, int plane, quint32 left, quint32 y,
                         quint32 columns) const
{
    const int perPixel = separate_ ? 1 : samples_;
    // Channels are written as single bytes, so separate planes, arriving in different calls, fill
    // the same pixels without disturbing each other. Without alpha the fourth byte keeps what the
    // caller's raster held.
    uchar *const out = reinterpret_cast<uchar *>(raster) + (qint64(y) * width_ + left) * 4;
    for (int sample = 0; sample < perPixel; ++sample) {
        // A separate plane's row holds one channel, so its number comes from the plane; in a
        // contiguous row it is the sample's place in the pixel.
        const int channel = separate_ ? plane : sample;
        if (channel != alphaAt_ && channel >= colours_)
            continue;
        for (quint32 x = 0; x < columns; ++x) {
            quint8 level = Level(row, qint64(x) * perPixel + sample);
            // Alpha is stored before the inversion below, which applies to grey alone:
            // white-is-zero says nothing of opacity.
            if (channel == alphaAt_) {
                out[x * 4 + ChannelByte(3)] = level;
                continue;
            }
            if (whiteIsZero_)
                level = 255 - level;
            if (colours_ == 1) {
                for (int c = 0; c < 3; ++c)
                    out[x * 4 + ChannelByte(c)] = level;
            } else {
                out[x * 4 + ChannelByte(channel)] = level;
            }
        }
    }
}

bool TiffSamples::ReadTiles(quint32 *raster, int plane) const
{
    const tmsize_t size = TIFFTileSize(tiff_);
    if (size <= 0)
        return false;
    // Zeroed, as libtiff's own reading does: a decoder may report success
    // on a damaged tile that it filled only in part.
    const auto buffer = std::make_unique<uchar[]>(size_t(size));
    const int perPixel = separate_ ? 1 : samples_;
    // Each row of a tile begins on a new byte and has the tile's full width, even where the tile
    // overhangs the picture's right edge; the clipped width would misplace the rows after the
    // first.
    const qint64 rowBytes = (qint64(strileWidth_) * perPixel * bits_ + 7) / 8;
    for (quint32 top = 0; top < height_; top += strileHeight_) {
        for (quint32 left = 0; left < width_; left += strileWidth_) {
            const quint32 tile = TIFFComputeTile(tiff_, left, top, 0, quint16(plane));
            const tmsize_t read = TIFFReadEncodedTile(tiff_, tile, buffer.get(), size);
            const quint32 rows = std::min(strileHeight_, height_ - top);
            // The buffer is reused, so a short read would otherwise draw the previous tile's rows.
            // Only rows inside the picture are required: with 64-row tiles and a height of 100,
            // the second row of tiles needs 36.
            if (read < 0 || qint64(rows) * rowBytes > read)
                return false;
            for (quint32 y = 0; y < rows; ++y)
                PutRow(raster, buffer.get() + y * rowBytes, plane, left, top + y,
                       std::min(strileWidth_, width_ - left));
        }
    }
    return true;
}

// On failure the raster may already be partly filled, so its contents count only when this returns
// true.
bool TiffSamples::Read(quint32 *raster) const
{
    if (!readable_)
        return false;
    // Planes past the last one used are not decoded: RGB takes 3, or 4 with alpha, and grey with
    // alpha takes 2.
    const int planes = separate_ ? std::max(alphaAt_ + 1, int(colours_)) : 1;
    if (tiled_) {
        for (int plane = 0; plane < planes; ++plane)
            if (!ReadTiles(raster, plane))
                return false;
        return true;
    }
    TiffRows rows(tiff_);
    for (int plane = 0; plane < planes; ++plane) {
        // Top to bottom within each plane, as TiffRows requires. The row points into its buffer,
        // which a later call may overwrite, so PutRow uses it at once.
        for (quint32 y = 0; y < height_; ++y) {
            const uchar *const row = rows.Row(y, quint16(plane));
            if (!row)
                return false;
            PutRow(raster, row, plane, 0, y, width_);
        }
    }
    return true;
}

} // namespace framework

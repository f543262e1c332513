// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <tiffio.h>

namespace framework {

// Reads what libtiff's RGBA interface does not take, or takes wrongly:
// floating-point samples, samples of other than 8 or 16 bits (such as 12-bit
// greyscale), signed samples, and greyscale with alpha, which that interface
// never premultiplies, and separate planes, which that interface decodes a
// whole strip of each at once. Strips are read through TiffRows, tiles
// whole, and their samples are scaled to 8 bits: floating-point ones taken
// as 0 to 1, signed ones from their most negative value to their most
// positive.
class TiffSamples
{
public:
    explicit TiffSamples(TIFF *tiff);

    // This reader takes the first directory's layout.
    bool Readable() const { return readable_; }
    bool HasAlpha() const { return alphaAt_ >= 0; }
    bool AlphaAssociated() const { return associated_; }
    // An RGB picture's fourth sample whose kind the file does not say,
    // taken as associated alpha.
    bool AlphaUnspecified() const { return unspecified_; }

    // Fills width x height pixels, as TIFFRGBAImageGet does: R in the low
    // byte, A in the high one, and colour as the file holds it, not
    // premultiplied unless the alpha is associated. False when a strip or
    // tile cannot be decoded.
    bool Read(quint32 *raster) const;

private:
    quint8 Level(const uchar *row, qint64 index) const;
    // Row y's samples of one plane (all of them for contiguous planes),
    // `columns` from `left`, into the raster.
    void PutRow(quint32 *raster, const uchar *row, int plane, quint32 left, quint32 y,
                quint32 columns) const;
    bool ReadTiles(quint32 *raster, int plane) const;

    TIFF *tiff_;
    quint32 width_ = 0;
    quint32 height_ = 0;
    quint16 samples_ = 0;
    quint16 bits_ = 0;
    quint16 format_ = SAMPLEFORMAT_UINT;
    quint16 colours_ = 0; // 1 for grey, 3 for RGB
    bool whiteIsZero_ = false;
    bool separate_ = false;
    bool tiled_ = false;
    quint32 strileWidth_ = 0;
    quint32 strileHeight_ = 0;
    int alphaAt_ = -1; // the sample that holds alpha
    bool associated_ = false;
    bool unspecified_ = false;
    bool readable_ = false;
};

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/TiffBounds.h"

#include "graphics/PictureLimits.h"
#include "graphics/TiffFile.h"

#include <QByteArrayView>

#include <algorithm>

namespace framework {
namespace {

// Start-of-scan markers: in the coded data a 0xff byte is followed only by
// a zero or a restart marker, so each one found is a scan, or a table's
// byte that happens to look like one.
qint64 Scans(QByteArrayView data)
{
    qint64 scans = 0;
    for (qsizetype at = data.indexOf('\xff'); at >= 0 && at + 1 < data.size();
         at = data.indexOf('\xff', at + 1))
        scans += data[at + 1] == '\xda';
    return scans;
}

} // namespace

bool WithinTiffBounds(TIFF *tiff, const QByteArray &bytes)
{
    quint32 width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width > quint32(kMaxSide) ||
        height > quint32(kMaxSide) || !Drawable(QSize(int(width), int(height))))
        return false;

    const bool tiled = TIFFIsTiled(tiff);
    const quint64 striles = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const quint64 strileSize = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const quint64 decoded = kTiffBytesPerPixel * width * height + kSpareTiffBytes;
    if (striles == 0 || strileSize == 0 || strileSize > quint64(TiffFile::kMaxAllocation) ||
        striles > decoded / strileSize)
        return false;

    quint16 compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE)
        return true; // each strip costs what it decodes to
    const bool jpeg = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    const qint64 scanBudget = kTiffJpegScansPerStrile * qint64(striles) + kSpareTiffJpegScans;
    const quint64 size = quint64(bytes.size());
    quint64 looked = 0;
    qint64 scans = 0;
    for (quint32 strile = 0; strile < striles; ++strile) {
        // As libtiff reads them: a missing byte count is its estimate.
        const quint64 offset = TIFFGetStrileOffset(tiff, strile);
        if (offset >= size)
            continue;
        const quint64 count =
            std::min<quint64>(TIFFGetStrileByteCount(tiff, strile), size - offset);
        looked += count;
        if (looked > size)
            return false;
        if (!jpeg)
            continue;
        const qint64 strileScans =
            Scans(QByteArrayView(bytes).sliced(qsizetype(offset), qsizetype(count)));
        scans += strileScans;
        if (strileScans > kMaxTiffJpegScans || scans > scanBudget)
            return false;
    }
    return true;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/decoders/tiff/TiffBounds.h"

#include "graphics/PictureLimits.h"
#include "graphics/decoders/tiff/TiffFile.h"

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

// A progressive frame, found by walking the markers before it: libjpeg
// holds the coefficients of the whole strip for it, two bytes a sample.
bool Progressive(QByteArrayView data)
{
    qsizetype at = 0;
    while (at + 4 <= data.size() && data[at] == '\xff') {
        const uchar marker = uchar(data[at + 1]);
        if (marker == 0xff) { // fill
            ++at;
            continue;
        }
        if (marker == 0xd8) { // start of image
            at += 2;
            continue;
        }
        if (marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce)
            return true;
        // Any other frame, the scan or the end come with no progression;
        // tables, restart intervals, comments and applications' data are
        // passed over.
        if ((marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
             marker != 0xcc) ||
            marker == 0xd9 || marker == 0xda)
            return false;
        at += 2 + (uchar(data[at + 2]) << 8 | uchar(data[at + 3]));
    }
    return false;
}

} // namespace

qint64 MaxTiffStrileBytes(quint16 compression, qint64 decoded, qint64 rows)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return -1;
    // zlib stores what it cannot compress, 5 bytes a 64 KiB block, with 6
    // of header and checksum; an encoder of fixed codes alone takes 9 bits
    // for a byte at worst. PixarLog is zlib over 16-bit samples, twice an
    // 8-bit strip's bytes. xz and zstd frame stored data as zlib does.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return decoded + decoded / 8 + 64;
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return decoded + decoded / 64 + 256;
    case COMPRESSION_PIXARLOG:
        return 2 * decoded + decoded / 32 + 64;
    // A code of at most 12 bits stands for at least one byte, and a table
    // full of codes is cleared once in thousands.
    case COMPRESSION_LZW:
        return decoded + decoded / 2 + decoded / 32 + 64;
    // Each byte a literal of its own, behind a header byte; NeXT and
    // ThunderScan are no worse, with a code or two a row.
    case COMPRESSION_PACKBITS:
    case COMPRESSION_NEXT:
    case COMPRESSION_THUNDERSCAN:
        return 2 * decoded + 4 * rows + 64;
    // On noise each pixel may start a run: a vertical code of up to 7
    // bits, or a horizontal pair of 12 bits for two pixels, where the raw
    // pixel is 1 bit; a row adds its end-of-line code and padding.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return 8 * decoded + 4 * rows + 64;
    // At quality 100 a coefficient of noise takes up to about 26 bits for
    // an 8-bit sample, and a 0xff byte is stuffed with a zero; each strip
    // may carry its own tables.
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return 6 * decoded + 65536;
    // WebP, JBIG, LERC, SGI's LogLuv: none needs twice its pixels' bytes.
    default:
        return 2 * decoded + 1024;
    }
}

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
    // Each strip or tile has its offset in the file, two bytes at the least:
    // a small file that declares planes by the thousand has no place for
    // them, and libtiff would look each one up.
    const quint64 size = quint64(bytes.size());
    if (striles == 0 || strileSize == 0 || strileSize > quint64(TiffFile::kMaxAllocation) ||
        striles > decoded / strileSize || striles > size / 2 + 1 ||
        (tiled && strileSize > quint64(kMaxTiffTileBytes)))
        return false;

    quint16 compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE)
        return true; // each strip costs what it decodes to
    quint32 rows = 0;
    if (tiled)
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    const quint64 most = quint64(
        MaxTiffStrileBytes(compression, qint64(strileSize), tiled ? rows : std::min(rows, height)));
    const bool jpeg = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    const qint64 scanBudget = kTiffJpegScansPerStrile * qint64(striles) + kSpareTiffJpegScans;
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
        if (looked > size || count > most)
            return false;
        if (!jpeg)
            continue;
        const QByteArrayView strip =
            QByteArrayView(bytes).sliced(qsizetype(offset), qsizetype(count));
        const qint64 strileScans = Scans(strip);
        scans += strileScans;
        if (strileScans > kMaxTiffJpegScans || scans > scanBudget ||
            (strileSize > quint64(kMaxTiffProgressiveStrileBytes) && Progressive(strip)))
            return false;
    }
    return true;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QFile>
#include <QFloat16>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <tiffio.h>
#include <vector>

// TIFF files of layouts Qt's writer does not make, written with libtiff
// itself: other bit depths, floating point, planes, tiles, alpha of either
// kind.
struct TiffLayout
{
    // Floating point takes 16, 32 or, for any other value, 64-bit doubles. Integers of 8, 16, 24
    // and 32 bits are stored as whole bytes and other widths are packed bit by bit.
    quint16 bits = 8;
    quint16 format = SAMPLEFORMAT_UINT;
    bool grey = false;        // the picture's red channel as grey
    bool cmyk = false;        // the picture as inks, black never inked
    // 0 writes no alpha sample. libtiff's value for an unspecified kind is also 0, which is why
    // that case has its own flag below.
    quint16 alpha = 0;        // EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
    bool colourAsIs = false;  // associated alpha with colour not multiplied by it
    bool unspecified = false; // the alpha's kind written as unspecified
    bool untagged = false;    // the alpha written with no ExtraSamples tag
    bool separate = false;
    quint32 tile = 0; // its side; strips when 0
    // Must be at least 1, since WriteTiff steps down the picture by it; not used when tiles are
    // written.
    quint32 rowsPerStrip = 1;
    quint16 compression = COMPRESSION_NONE;
    quint16 predictor = PREDICTOR_NONE;
    int quality = 0; // JPEG's, where set
    bool bigEndian = false;
};

// A level of 0 to 255 as a sample of the layout, at `index` in `row`.
inline void PutSample(uchar *row, qsizetype index, const TiffLayout &layout, int level)
{
    const int bits = layout.bits;
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
        // Floating-point samples run from 0.0 to 1.0, so level 255 becomes exactly 1.0.
        const double unit = level / 255.0;
        if (bits == 16) {
            const qfloat16 half{float(unit)};
            std::memcpy(row + 2 * index, &half, 2);
        } else if (bits == 32) {
            const float single = float(unit);
            std::memcpy(row + 4 * index, &single, 4);
        } else {
            std::memcpy(row + 8 * index, &unit, 8);
        }
        return;
    }
    // The largest value the width holds; levels scale onto 0 to top with rounding. At 16 bits
    // level 128 gives 128 * 65535 / 255 = 32896, at 4 bits 128 * 15 / 255 = 7.53, so 8.
    const quint64 top = (quint64(1) << bits) - 1;
    quint64 value = quint64(std::llround(level * double(top) / 255));
    // Flipping the top bit shifts the range down by half: at 8 bits level 0 becomes 0x80, or -128,
    // and level 255 becomes 0x7F, or 127.
    if (layout.format == SAMPLEFORMAT_INT) // level 0 the most negative
        value ^= quint64(1) << (bits - 1);
    if (bits == 8) {
        row[index] = uchar(value);
    } else if (bits == 16) {
        const quint16 v = quint16(value);
        std::memcpy(row + 2 * index, &v, 2);
    } else if (bits == 32) {
        const quint32 v = quint32(value);
        std::memcpy(row + 4 * index, &v, 4);
    } else if (bits == 24) {
        for (int i = 0; i < 3; ++i) // in the machine's order, as libtiff takes it
            row[3 * index + (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? i : 2 - i)] =
                uchar(value >> (8 * i));
    } else {
        // Packs the sample from its highest bit down, across byte borders where needed: at 12 bits
        // sample 1 starts at bit 12, the middle of byte 1. Bits are only ever set, so the row must
        // start zeroed.
        for (int bit = 0; bit < bits; ++bit) {
            const qint64 at = index * bits + bit;
            if (value >> (bits - 1 - bit) & 1)
                row[at / 8] |= uchar(0x80 >> (at % 8));
        }
    }
}

// The levels of one pixel's samples in the layout's order.
inline std::vector<int> Levels(QRgb pixel, const TiffLayout &layout)
{
    const int a = qAlpha(pixel);
    const bool multiply = layout.alpha == EXTRASAMPLE_ASSOCALPHA && !layout.colourAsIs;
    // Adding 127 rounds the division to nearest: colour 200 under alpha 128 is (25600 + 127) / 255
    // = 100.
    const auto colour = [&](int c) { return multiply ? (c * a + 127) / 255 : c; };
    std::vector<int> levels;
    if (layout.cmyk)
        levels = {255 - qRed(pixel), 255 - qGreen(pixel), 255 - qBlue(pixel), 0};
    else if (layout.grey)
        levels = {colour(qRed(pixel))};
    else
        levels = {colour(qRed(pixel)), colour(qGreen(pixel)), colour(qBlue(pixel))};
    // Alpha follows the colour samples, the place TIFF gives to extra samples.
    if (layout.alpha)
        levels.push_back(a);
    return levels;
}

// Writes the picture through a temporary file and returns its bytes, or an empty array when
// opening, writing or reading back fails.
inline QByteArray WriteTiff(const QImage &picture, const TiffLayout &layout)
{
    // Straight alpha, so that Levels alone decides whether colour is multiplied.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int samples = layout.cmyk ? 4 : (layout.grey ? 1 : 3) + (layout.alpha ? 1 : 0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.tif"));
    TIFF *const tiff = TIFFOpen(path.toLocal8Bit().constData(), layout.bigEndian ? "wb" : "wl");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, quint32(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, quint32(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, quint16(samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 layout.cmyk   ? PHOTOMETRIC_SEPARATED
                 : layout.grey ? PHOTOMETRIC_MINISBLACK
                               : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 layout.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Set before the predictor and JPEG quality, because libtiff knows those tags only once their
    // codec is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor != PREDICTOR_NONE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.quality)
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, layout.quality);
    // Without the tag the alpha still counts in SamplesPerPixel, so a reader meets one sample more
    // than the photometric explains.
    const quint16 kind = layout.unspecified ? quint16(EXTRASAMPLE_UNSPECIFIED) : layout.alpha;
    if (layout.alpha && !layout.untagged)
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, quint16(1), &kind);
    // A strip is treated as a block as wide as the picture, so the same loops serve both and
    // `left` takes one value per strip.
    const quint32 width = layout.tile ? layout.tile : quint32(image.width());
    const quint32 height = layout.tile ? layout.tile : layout.rowsPerStrip;
    if (layout.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    const int perPixel = layout.separate ? 1 : samples;
    // Rounded up because each row starts on a fresh byte: 10 pixels of three 1-bit samples are 30
    // bits, so 4 bytes.
    const qsizetype rowBytes = (qsizetype(width) * perPixel * layout.bits + 7) / 8;
    const int planes = layout.separate ? samples : 1;
    bool written = true;
    for (int plane = 0; plane < planes; ++plane)
        for (quint32 top = 0; top < quint32(image.height()); top += height)
            for (quint32 left = 0; left < quint32(image.width()); left += width) {
                // The last strip is cut to the rows that remain, while a tile is always full size:
                // 10 rows make strips of 4, 4 and 2, but one whole tile of 16.
                const quint32 rows =
                    layout.tile ? height : std::min(height, quint32(image.height()) - top);
                // Zeroed for PutSample's packed bits, and so that the part of a tile beyond the
                // picture's edge is 0.
                std::vector<uchar> strile(size_t(rowBytes * rows));
                for (quint32 y = 0; y < rows && top + y < quint32(image.height()); ++y)
                    for (quint32 x = 0; x < width && left + x < quint32(image.width()); ++x) {
                        const std::vector<int> levels =
                            Levels(image.pixel(int(left + x), int(top + y)), layout);
                        // With separate planes each block holds one sample per pixel, the one
                        // numbered `plane`; otherwise a pixel's samples lie side by side.
                        for (int s = 0; s < perPixel; ++s)
                            PutSample(strile.data() + y * rowBytes, qsizetype(x) * perPixel + s,
                                      layout, levels[size_t(layout.separate ? plane : s)]);
                    }
                const tmsize_t size = tmsize_t(strile.size());
                // Both calls return -1 on failure; after the first one the && skips every later
                // write.
                written =
                    written &&
                    (layout.tile
                         ? TIFFWriteEncodedTile(tiff,
                                                TIFFComputeTile(tiff, left, top, 0, quint16(plane)),
                                                strile.data(), size)
                         : TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, top, quint16(plane)),
                                                 strile.data(), size)) >= 0;
            }
    // Closing writes out the directory and buffered data, so it must come before the file is read
    // back, and it also happens after a failed write.
    TIFFClose(tiff);
    QFile file(path);
    if (!written || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

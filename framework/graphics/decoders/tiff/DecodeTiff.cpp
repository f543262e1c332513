// SPDX-License-Identifier: MIT

#include "graphics/decoders/tiff/DecodeTiff.h"

#include "graphics/CanvasPixels.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/decoders/tiff/TiffBounds.h"
#include "graphics/decoders/tiff/TiffFile.h"
#include "graphics/decoders/tiff/TiffRows.h"
#include "graphics/decoders/tiff/TiffSamples.h"
#include "graphics/memory/HugePageImage.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace framework {
namespace {

enum class Alpha
{
    None,
    Premultiplied,
    Straight,
    // A fourth sample the file does not say the kind of, which libtiff
    // takes as associated alpha: so it is, unless a pixel's colour exceeds
    // its alpha, which associated colour never does, as ImageMagick and
    // GIMP take it.
    Unspecified,
};

// An RGB picture's fourth sample with no ExtraSamples tag, or one of kind
// unspecified.
bool AlphaUnspecified(TIFF *tiff)
{
    quint16 count = 0;
    quint16 *kinds = nullptr;
    return !TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0 || !kinds ||
           kinds[0] == EXTRASAMPLE_UNSPECIFIED;
}

// Any colour above its alpha: straight alpha, however the file is read.
bool ColourAboveAlpha(const quint32 *raster, qsizetype count)
{
    return std::any_of(raster, raster + count, [](quint32 v) {
        const quint32 a = TIFFGetA(v);
        return TIFFGetR(v) > a || TIFFGetG(v) > a || TIFFGetB(v) > a;
    });
}

// libtiff's reading of the picture, the bytes it reads from, and whether
// the memory for its rows ran out: no exception may cross libtiff's frames.
struct Reading
{
    TIFFRGBAImage image; // first: libtiff's pointer to it is one to this
    const QByteArray *bytes = nullptr;
    bool outOfMemory = false;
};

// A reading of rows, called by libtiff: memory refused is the press's.
template <class Read> int Guarded(TIFFRGBAImage *image, Read read) noexcept
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        reinterpret_cast<Reading *>(image)->outOfMemory = true;
        return 0;
    } catch (...) {
        return 0;
    }
}

// The RGBA interface's own reading decodes each strip whole into a buffer
// of its size, as large as the picture; this one reads the rows through
// TiffRows and converts each as that reading would.
int GetRows(TIFFRGBAImage *image, quint32 *raster, quint32 width, quint32 height)
{
    return Guarded(image, [=] {
        if (width != image->width)
            return 0;
        TiffRows rows(image->tif);
        for (quint32 y = 0; y < height; ++y) {
            uchar *const row = rows.Row(y);
            if (!row)
                return 0;
            image->put.contig(image, raster + qint64(y) * width, 0, y, width, 1, 0, 0, row);
        }
        return 1;
    });
}

// Separate planes: the RGBA interface's own reading decodes a strip of each
// plane at once. This one reads each plane through a handle of its own on
// the same bytes, so that each is decoded in order, a row at a time where
// its strips are large, and converts the rows as that reading would.
int GetPlanes(TIFFRGBAImage *image, quint32 *raster, quint32 width, quint32 height)
{
    return Guarded(image, [=] {
        const Reading &reading = *reinterpret_cast<const Reading *>(image);
        const bool grey = image->photometric == PHOTOMETRIC_MINISWHITE ||
                          image->photometric == PHOTOMETRIC_MINISBLACK ||
                          image->photometric == PHOTOMETRIC_PALETTE;
        // As that reading takes them: a fourth plane of CMYK comes as alpha.
        const int colours = grey ? 1 : 3;
        const int planes = colours + (image->alpha ? 1 : 0);
        if (width != image->width)
            return 0;
        std::vector<std::unique_ptr<TiffFile>> files;
        std::vector<std::unique_ptr<TiffRows>> planeRows;
        for (int plane = 0; plane < planes; ++plane) {
            files.push_back(std::make_unique<TiffFile>(*reading.bytes));
            if (!files.back()->Get())
                return 0;
            planeRows.push_back(std::make_unique<TiffRows>(files.back()->Get(),
                                                           TiffRows::kMaxStripBuffer / planes));
        }
        uchar *rows[4] = {};
        for (quint32 y = 0; y < height; ++y) {
            for (int plane = 0; plane < planes; ++plane)
                if (!(rows[plane] = planeRows[size_t(plane)]->Row(y, quint16(plane))))
                    return 0;
            uchar *const r = rows[0];
            image->put.separate(image, raster + qint64(y) * width, 0, y, width, 1, 0, 0, r,
                                grey ? r : rows[1], grey ? r : rows[2],
                                image->alpha ? rows[colours] : nullptr);
        }
        return 1;
    });
}

// Rows can be converted one by one unless chroma is subsampled vertically,
// which takes rows in pairs or fours.
bool ByRows(TIFFRGBAImage &image)
{
    if (TIFFIsTiled(image.tif) || !image.isContig)
        return false;
    quint16 across = 1, down = 1;
    if (image.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(image.tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    return down == 1;
}

// libtiff's RGBA interface, in the order the file stores its rows: no flip
// for the Orientation tag. Throws std::bad_alloc where the memory for the
// rows ran out.
bool ReadRgba(const QByteArray &bytes, TIFF *tiff, quint32 *raster, quint32 width, quint32 height,
              Alpha &alpha)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message))
        return false;
    Reading reading{{}, &bytes};
    TIFFRGBAImage &image = reading.image;
    // Safe on an image that failed to begin, which one path leaves unended.
    const std::unique_ptr<TIFFRGBAImage, decltype(&TIFFRGBAImageEnd)> end(&image, TIFFRGBAImageEnd);
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message))
        return false;
    image.req_orientation = image.orientation;
    if (ByRows(image))
        image.get = GetRows;
    else if (!TIFFIsTiled(tiff) && !image.isContig)
        image.get = GetPlanes;
    // Straight alpha comes back premultiplied, associated alpha as it is.
    alpha = image.alpha == 0 ? Alpha::None
            : image.alpha == EXTRASAMPLE_ASSOCALPHA && AlphaUnspecified(tiff)
                ? Alpha::Unspecified
                : Alpha::Premultiplied;
    const bool read = TIFFRGBAImageGet(&image, raster, width, height) != 0;
    if (reading.outOfMemory)
        throw std::bad_alloc();
    return read;
}

// What the decode takes beside the bitmap, at most: a tile of each plane
// (the RGBA interface holds one of each), a whole strip where chroma
// subsampled vertically is read by strips, a strip of up to TiffRows's
// buffer and a row otherwise, and libtiff's codec, whose most is a
// progressive JPEG strip's coefficients (WithinTiffBounds).
std::size_t WorkingBytes(TIFF *tiff)
{
    quint16 planar = PLANARCONFIG_CONTIG, samples = 1, photometric = 0, across = 1, down = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
    const qint64 planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    qint64 buffers = 0;
    if (TIFFIsTiled(tiff))
        buffers = planes * TIFFTileSize64(tiff);
    else if (down > 1)
        buffers = qint64(TIFFStripSize64(tiff));
    else
        buffers = std::min<qint64>(qint64(TIFFStripSize64(tiff)), TiffRows::kMaxStripBuffer) +
                  planes * qint64(TIFFScanlineSize64(tiff));
    return std::size_t(buffers + kMaxTiffProgressiveStrileBytes);
}

// From libtiff's R-in-the-low-byte order to premultiplied ARGB in place.
// A file's associated colour may exceed its alpha, which premultiplied data
// cannot hold: it is taken as full colour where the pixel is that opaque.
void ToArgb(quint32 *raster, qsizetype count, Alpha alpha)
{
    for (quint32 *pixel = raster, *end = raster + count; pixel != end; ++pixel) {
        const quint32 v = *pixel;
        int r = int(TIFFGetR(v)), g = int(TIFFGetG(v)), b = int(TIFFGetB(v));
        int a = int(TIFFGetA(v));
        if (alpha == Alpha::None) {
            a = 255;
        } else if (alpha == Alpha::Straight) {
            *pixel = qPremultiply(qRgba(r, g, b, a));
            continue;
        } else {
            r = std::min(r, a);
            g = std::min(g, a);
            b = std::min(b, a);
        }
        *pixel = qRgba(r, g, b, a);
    }
}

} // namespace

QImage DecodeTiff(const QByteArray &bytes)
{
    const TiffFile file(bytes);
    TIFF *const tiff = file.Get();
    if (!tiff || !WithinTiffBounds(tiff, bytes))
        throw EInvalidGraphic();
    quint32 width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    QImage image = HugePageImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied,
                                 WorkingBytes(tiff));
    if (image.isNull())
        throw std::bad_alloc(); // reported as the press's own
    auto *const raster = reinterpret_cast<quint32 *>(image.bits());

    Alpha alpha = Alpha::None;
    const TiffSamples samples(tiff);
    bool read = false;
    if (samples.Readable()) {
        read = samples.Read(raster);
        alpha = !samples.HasAlpha()          ? Alpha::None
                : samples.AlphaUnspecified() ? Alpha::Unspecified
                : samples.AlphaAssociated()  ? Alpha::Premultiplied
                                             : Alpha::Straight;
    } else {
        read = ReadRgba(bytes, tiff, raster, width, height, alpha);
    }
    if (!read)
        throw EInvalidGraphic();
    const qsizetype count = qsizetype(width) * height;
    if (alpha == Alpha::Unspecified)
        alpha = ColourAboveAlpha(raster, count) ? Alpha::Straight : Alpha::Premultiplied;
    ToArgb(raster, count, alpha);
    if (alpha == Alpha::None)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    // libtiff's RGBA reading may leave bytes that the canvas would misread.
    ToCanvasPixels(image);
    return image;
}

} // namespace framework

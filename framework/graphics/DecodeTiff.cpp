// SPDX-License-Identifier: MIT

#include "graphics/DecodeTiff.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/TiffBounds.h"
#include "graphics/TiffFile.h"
#include "graphics/TiffSamples.h"

#include <algorithm>
#include <memory>

namespace framework {
namespace {

enum class Alpha
{
    None,
    Premultiplied,
    Straight,
};

// libtiff's RGBA interface, in the order the file stores its rows: no flip
// for the Orientation tag.
bool ReadRgba(TIFF *tiff, quint32 *raster, quint32 width, quint32 height, Alpha &alpha)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message))
        return false;
    TIFFRGBAImage image{};
    // Safe on an image that failed to begin, which one path leaves unended.
    const std::unique_ptr<TIFFRGBAImage, decltype(&TIFFRGBAImageEnd)> end(&image, TIFFRGBAImageEnd);
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message))
        return false;
    image.req_orientation = image.orientation;
    // Straight alpha comes back premultiplied, associated alpha as it is.
    alpha = image.alpha == 0 ? Alpha::None : Alpha::Premultiplied;
    return TIFFRGBAImageGet(&image, raster, width, height) != 0;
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
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw EInvalidGraphic();
    auto *const raster = reinterpret_cast<quint32 *>(image.bits());

    Alpha alpha = Alpha::None;
    const TiffSamples samples(tiff);
    bool read = false;
    if (samples.Readable()) {
        read = samples.Read(raster);
        alpha = !samples.HasAlpha()         ? Alpha::None
                : samples.AlphaAssociated() ? Alpha::Premultiplied
                                            : Alpha::Straight;
    } else {
        read = ReadRgba(tiff, raster, width, height, alpha);
    }
    if (!read)
        throw EInvalidGraphic();
    ToArgb(raster, qsizetype(width) * height, alpha);
    if (alpha == Alpha::None)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/CanvasPixels.h"

#include "graphics/memory/HugePageImage.h"

#include <algorithm>
#include <new>
#include <span>

namespace framework {

namespace {

// Qt converts in place only the images whose memory it allocated itself,
// and a bitmap over a mapping of its own is not one.
void Premultiply(QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    for (int y = 0; y < height; ++y)
        for (QRgb &pixel : std::span(reinterpret_cast<QRgb *>(bits + y * stride), width))
            pixel = qPremultiply(pixel);
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

void ToCanvasPixels(QImage &image)
{
    if (image.isNull())
        return;
    if (image.format() == QImage::Format_ARGB32) {
        Premultiply(image); // no colour above its alpha, by the rounding
        return;
    }
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied) {
        if (!HasRoomForImage(image.width(), image.height(), 0))
            throw std::bad_alloc();
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw std::bad_alloc();
    }
    // The sizes and the rows are taken once: a store through a row could
    // alias what width() reads, so the compiler would read it again per pixel.
    const bool opaque = image.format() == QImage::Format_RGB32;
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    for (int y = 0; y < height; ++y) {
        const std::span row(reinterpret_cast<QRgb *>(bits + y * stride), width);
        if (opaque) {
            for (QRgb &pixel : row)
                pixel |= 0xff000000;
            continue;
        }
        for (QRgb &pixel : row) {
            const int a = qAlpha(pixel);
            pixel = qRgba(std::min(qRed(pixel), a), std::min(qGreen(pixel), a),
                          std::min(qBlue(pixel), a), a);
        }
    }
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/CanvasPixels.h"

#include <algorithm>

namespace framework {

void ToCanvasPixels(QImage &image)
{
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    const bool opaque = image.format() == QImage::Format_RGB32;
    for (int y = 0; y < image.height(); ++y) {
        auto *const row = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (opaque) {
            for (int x = 0; x < image.width(); ++x)
                row[x] |= 0xff000000;
            continue;
        }
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            row[x] = qRgba(std::min(qRed(row[x]), a), std::min(qGreen(row[x]), a),
                           std::min(qBlue(row[x]), a), a);
        }
    }
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/ReadWithQt.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"

#include <QBuffer>
#include <QImageReader>

#include <cstring>

namespace framework {

// Through Qt's reader of that format alone, never one chosen by Qt.
QImage ReadWithQt(const QByteArray &bytes, const char *format, int image)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    // Our own bound, so that what is accepted does not depend on the
    // environment (QT_IMAGEIO_MAXALLOC); room for 64-bit formats.
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));

    if (image > 0 && !reader.jumpToImage(image))
        throw EInvalidGraphic();
    const QSize declared = reader.size();
    if (declared.isValid() && !Drawable(declared))
        throw EInvalidGraphic();

    // Qt's BMP reader leaves the pixels that run-length codes skip as they
    // were: it is handed a bitmap of its size and layout cleared to the
    // first colour, which it fills in place of a new one.
    QImage decoded;
    if (std::strcmp(format, "bmp") == 0 && declared.isValid()) {
        decoded = QImage(declared, reader.imageFormat());
        decoded.fill(0);
    }
    if (!reader.read(&decoded) || !Drawable(decoded.size()))
        throw EInvalidGraphic();
    return decoded;
}

} // namespace framework

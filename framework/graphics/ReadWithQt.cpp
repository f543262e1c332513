// SPDX-License-Identifier: MIT

#include "graphics/ReadWithQt.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"

#include <QBuffer>
#include <QImageReader>

namespace framework {

// Through Qt's reader of that format alone, never one chosen by Qt.
QImage ReadWithQt(const QByteArray &bytes, const char *format)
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

    const QSize declared = reader.size();
    if (declared.isValid() && !Drawable(declared))
        throw EInvalidGraphic();
    QImage decoded;
    if (!reader.read(&decoded) || !Drawable(decoded.size()))
        throw EInvalidGraphic();
    return decoded;
}

} // namespace framework

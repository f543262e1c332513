// SPDX-License-Identifier: MIT

#include "graphics/decoders/ReadWithQt.h"

#include "graphics/CanvasPixels.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"
#include "graphics/memory/HugePageImage.h"

#include <QBuffer>
#include <QImageReader>

#include <new>

namespace framework {

// Through Qt's reader of that format alone, never one chosen by Qt.
QImage ReadWithQt(const QByteArray &bytes, const char *format, int decoderBytesPerPixel)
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

    // Without a size from the header there is nothing to ask the room for.
    const QSize declared = reader.size();
    if (!declared.isValid() || !Drawable(declared))
        throw EInvalidGraphic();
    const std::size_t decoderBytes =
        std::size_t(bytes.size()) +
        std::size_t(declared.width()) * std::size_t(declared.height()) * decoderBytesPerPixel;
    if (!HasRoomForImage(declared.width(), declared.height(), decoderBytes))
        throw std::bad_alloc();
    QImage decoded;
    if (!reader.read(&decoded) || !Drawable(decoded.size()))
        throw EInvalidGraphic();
    // Qt's readers return whatever layout they decode to.
    ToCanvasPixels(decoded);
    if (decoded.isNull())
        throw EInvalidGraphic();
    return decoded;
}

} // namespace framework

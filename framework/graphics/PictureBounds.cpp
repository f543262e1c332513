// SPDX-License-Identifier: MIT

#include "graphics/PictureBounds.h"

#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <cstdlib>

namespace framework {

bool WithinBmpBounds(const QByteArray &bytes)
{
    if (bytes.size() < 34)
        return true;
    const char *const data = bytes.constData();
    const quint32 pixelsAt = qFromLittleEndian<quint32>(data + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(data + 14);
    if (headerSize < 40)
        return true; // the old OS/2 header: never compressed
    const qint64 width = std::abs(qint64(qFromLittleEndian<qint32>(data + 18)));
    const qint64 height = std::abs(qint64(qFromLittleEndian<qint32>(data + 22)));
    const quint32 compression = qFromLittleEndian<quint32>(data + 30);
    if (compression != 1 && compression != 2) // run-length coded, 8 or 4 bits
        return true;
    if (width > kMaxSide || height > kMaxSide)
        return false; // too large to draw in any case
    // Pixel data said to start past the end: Qt's reader would read the
    // bytes after the palette as codes instead.
    if (qint64(pixelsAt) > bytes.size())
        return false;
    const qint64 codes = bytes.size() - qint64(pixelsAt);
    // A delta of one pixel takes four bytes; each row ends with two more.
    return codes <= 4 * width * height + 2 * height + 64;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/PictureBounds.h"

#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <cstdlib>

namespace framework {

bool WithinBmpBounds(const QByteArray &bytes)
{
    if (bytes.size() < 26)
        return false; // shorter than the smallest header
    const char *const data = bytes.constData();
    const quint32 pixelsAt = qFromLittleEndian<quint32>(data + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(data + 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (headerSize == 12) { // the old OS/2 header: never compressed
        width = qFromLittleEndian<quint16>(data + 18);
        height = qFromLittleEndian<quint16>(data + 20);
        bits = qFromLittleEndian<quint16>(data + 24);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
               headerSize == 108 || headerSize == 124) {
        if (bytes.size() < 34)
            return false;
        width = std::abs(qint64(qFromLittleEndian<qint32>(data + 18)));
        height = std::abs(qint64(qFromLittleEndian<qint32>(data + 22)));
        bits = qFromLittleEndian<quint16>(data + 28);
        compression = qFromLittleEndian<quint32>(data + 30);
    } else {
        return false; // no header of any BMP version
    }
    if (width > kMaxSide || height > kMaxSide)
        return false; // too large to draw in any case
    // Pixel data said to start past the end: Qt's reader would read the
    // bytes after the palette as codes instead.
    if (qint64(pixelsAt) > bytes.size())
        return false;
    const qint64 stored = bytes.size() - qint64(pixelsAt);
    if (compression == 1 || compression == 2) // run-length coded, 8 or 4 bits
        // A delta of one pixel takes four bytes; each row ends with two more.
        return stored <= 4 * width * height + 2 * height + 64;
    if (compression == 0 || compression == 3 || compression == 6)
        // Rows Qt's reader finds missing it leaves as uninitialised memory.
        return stored >= (width * bits + 31) / 32 * 4 * height;
    return true;
}

} // namespace framework

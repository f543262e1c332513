// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <optional>

namespace framework {

// Decodes a BMP file, in one pass over its bytes, straight into the
// canvas's layout: RGB32, or premultiplied ARGB32 where the file has alpha.
// Takes the headers of 12 (OS/2 1.x), 16 and 64 (OS/2 2.x), 40, 52, 56,
// 108 and 124 bytes; 1, 4, 8, 16, 24 and 32 bits a pixel; uncompressed,
// run-length coded (8 and 4 bits) and bit fields (with or without alpha);
// top-down and bottom-up. The pixels that run-length codes skip are its
// first colour. Throws EInvalidGraphic when the file is of none of these,
// broken, too large to draw, or holds run-length codes beyond what its
// pixels need; std::bad_alloc when the process has not the memory for its
// bitmap (HugePageImage).
QImage DecodeBmp(const QByteArray &bytes);

// The size and bits a pixel that an icon's bitmap gives in its own header:
// half its height is the image, the other half its AND mask. Null where the
// header is of no known size.
struct IconBitmapShape
{
    QSize size;
    int bits;
};
std::optional<IconBitmapShape> ShapeOfIconBitmap(QByteArrayView entry);

// Decodes an icon's bitmap: a BMP's header and pixels without its file
// header, then the AND mask that makes pixels transparent. Premultiplied
// ARGB32; a 32-bit image is drawn by its own alpha, without the mask, but
// where that alpha is all zero. Throws as DecodeBmp does.
QImage DecodeIconBitmap(QByteArrayView entry);

} // namespace framework

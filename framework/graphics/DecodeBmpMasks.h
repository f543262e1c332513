// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// A BMP file whose 52- or 56-byte header carries its own bit masks (red,
// green and blue, and alpha in the 56-byte one), which Qt's reader does
// not take: uncompressed 16 or 32 bits a pixel, each channel where its mask
// says.
bool HasMaskHeader(const QByteArray &bytes);

// Decodes such a file: RGB32, or premultiplied ARGB32 where it has an alpha
// mask. Throws EInvalidGraphic when a mask is empty, the picture is too
// large to draw or its pixels go past the end of the file.
QImage DecodeBmpMasks(const QByteArray &bytes);

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes a PNG file with libpng straight into a 32-bit bitmap: RGB32 for an
// opaque picture, premultiplied ARGB32 for one with alpha or a transparency
// key. Only the chunks that make the pixels are read: texts, profiles and
// the rest are skipped unread, so none of them costs more than reading its
// bytes. The data is inflated once, up to the last row: a file that ends
// there, with or without its end chunk, is drawn.
// Throws EInvalidGraphic when the file holds no picture, when the picture is
// too large to draw (told from the header, before any pixel is decoded),
// when its image data ends before the last row, or when it has more chunks,
// image data or deflate blocks than its rows can justify; std::bad_alloc
// when the process has not the memory for its bitmap (HugePageImage).
QImage DecodePng(const QByteArray &bytes);

} // namespace framework

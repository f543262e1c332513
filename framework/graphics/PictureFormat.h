// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <span>

namespace framework {

// A format the program reads: how its files start, and its decoder. Every
// decoder keeps one contract:
// - it returns the first picture of the file as 32-bit RGB with the top
//   byte 0xff, or as premultiplied 32-bit ARGB with no colour above its
//   alpha, which the canvas draws as it is (ToCanvasPixels);
// - it reads the picture's size from the header and refuses, before any
//   pixel memory is taken, one that is not Drawable, or more work or memory
//   than its pixels justify;
// - it throws EInvalidGraphic for a file it refuses or cannot decode, and
//   std::bad_alloc where the process has not the room for the picture
//   (its bitmap comes from HugePageImage, which asks first).
struct PictureFormat
{
    const char *name;
    // Whether the file's first bytes are this format's.
    bool (*starts)(QByteArrayView bytes);
    QImage (*decode)(const QByteArray &bytes);
};

// The formats, one row each. The set is ours, not whatever image plugins a
// machine has: SVG, cursors and the rest are refused even where Qt could
// read them.
std::span<const PictureFormat> PictureFormats();

// The format whose files start as `bytes` does; null for none.
const PictureFormat *FormatOf(QByteArrayView bytes);

} // namespace framework

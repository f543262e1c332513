// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes the first frame of a GIF file with giflib onto its screen: RGB32,
// or premultiplied ARGB32 where the frame has a transparent colour. The
// screen around the frame is the background colour, or transparent where
// the frame has a transparent colour, as Pillow draws it. Only the frame's
// own pixels are decoded and nothing after them is read, so codes that
// repeat long strings past the frame cost nothing. A frame cut short is
// drawn as far as it goes, the background below.
// Throws EInvalidGraphic when the file holds no frame or not one row of it,
// has no palette, or
// when its screen or frame is too large to draw (told before any pixel is
// decoded); std::bad_alloc when the process has not the memory for its
// screen (HugePageImage).
QImage DecodeGif(const QByteArray &bytes);

} // namespace framework

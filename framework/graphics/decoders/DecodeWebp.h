// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes a WebP file's first frame with Qt's WebP reader (libwebp), which
// allocates the picture itself: the room for it, and for libwebp's own
// buffer where it needs one, is asked first. Throws EInvalidGraphic where
// the reader refuses the file or the picture is too large to draw.
QImage DecodeWebp(const QByteArray &bytes);

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes the first frame through Qt's reader of the named format alone,
// never one Qt chooses, into the canvas's layout (ToCanvasPixels). The
// reader allocates the image itself, as it decodes: so the size it reports
// from the header is asked of HasRoomForImage first, with the copy of the
// file the reader keeps and `decoderBytesPerPixel` of the decoder's own.
// Throws
// EInvalidGraphic when the reader fails, reports no size, or the picture is
// too large to draw; std::bad_alloc when the process has not the memory
// for it.
QImage ReadWithQt(const QByteArray &bytes, const char *format, int decoderBytesPerPixel);

} // namespace framework

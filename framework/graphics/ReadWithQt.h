// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes the first frame through Qt's reader of the named format alone,
// never one Qt chooses, in whatever layout the reader returns. Throws
// EInvalidGraphic when the reader fails or the picture is too large to
// draw, told from its header where the reader can.
QImage ReadWithQt(const QByteArray &bytes, const char *format);

} // namespace framework

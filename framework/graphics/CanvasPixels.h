// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

namespace framework {

// Puts a decoded picture into the one layout the canvas hands to Cairo as
// premultiplied ARGB32, whatever a reader returned: RGB32 with its top byte
// 0xff, or premultiplied ARGB32 with no colour above its alpha. A reader
// may leave other bytes there (a GIF frame that does not cover the screen,
// a TIFF whose associated alpha is less than its colour), which Cairo would
// take for transparency or add as light. Straight ARGB32 is premultiplied
// in place, as Qt rounds it, in whatever memory it is; another format is
// converted to a second image, made only where the process has room for it
// (HasRoomForImage): std::bad_alloc where it has not.
void ToCanvasPixels(QImage &image);

} // namespace framework

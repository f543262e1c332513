// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes an icon file's largest image, judged by each image's own header
// (the first of those of the largest size, the one of most bits a pixel
// among them): one stored as PNG by the program's PNG decoder, a bitmap with
// its AND mask by its BMP decoder.
// Throws EInvalidGraphic when the file's directory or the chosen image is
// broken, or the image too large to draw; std::bad_alloc as those decoders
// throw it.
QImage DecodeIco(const QByteArray &bytes);

} // namespace framework

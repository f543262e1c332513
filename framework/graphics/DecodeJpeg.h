#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// A progressive file may hold any number of scans, and each one costs a pass
// over the whole picture however few bytes it takes; encoders write about
// ten. Past this many the file is refused.
inline constexpr int kMaxJpegScans = 100;

// Decodes a JPEG file with libjpeg-turbo straight into a 32-bit RGB bitmap.
// A file cut short is drawn as far as it goes, as libjpeg recovers it.
// Throws EInvalidGraphic when the file holds no picture, when the picture is
// too large to draw (told from the header, before any pixel is decoded) or
// when it has too many scans.
QImage DecodeJpeg(const QByteArray &bytes);

} // namespace framework

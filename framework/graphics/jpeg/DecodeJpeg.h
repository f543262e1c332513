// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/libjpeg/JpegBounds.h"

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes a JPEG file with libjpeg-turbo straight into a 32-bit RGB bitmap.
// A file cut short is drawn as far as it goes, as libjpeg recovers it.
// Throws EInvalidGraphic when the file holds no picture, when the picture is
// too large to draw or its coefficients to keep (told from the header,
// before any pixel is decoded), or when its markers or scans cost more than
// their bounds; std::bad_alloc where the process has not the memory for its
// bitmap (HugePageImage).
// Large baseline and progressive files are decoded in bands across the
// cores (DecodeJpegInParallel), to the same pixels, within the same bounds
// (JpegBounds.h).
QImage DecodeJpeg(const QByteArray &bytes);

// The same on one thread alone, as the parallel decode is measured and
// checked against.
QImage DecodeJpegSerially(const QByteArray &bytes);

} // namespace framework

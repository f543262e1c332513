// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// Decodes the first directory of a TIFF file with libtiff straight into a
// 32-bit bitmap: RGB, or premultiplied ARGB where the picture has alpha.
// Every layout libtiff's RGBA interface reads is read through it; floating-
// point samples, samples of other bit depths and greyscale with alpha are
// read by TiffSamples. The Orientation tag is not applied, as EXIF rotation
// is not. Throws EInvalidGraphic when the file holds no picture libtiff can
// decode, a strip or tile is damaged, or the file is outside the bounds of
// WithinTiffBounds.
QImage DecodeTiff(const QByteArray &bytes);

} // namespace framework

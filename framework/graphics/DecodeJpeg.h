// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

namespace framework {

// A progressive file may hold any number of scans, and each one costs a pass
// over the blocks of its components however few bytes it takes. Encoders
// write about ten, which cover the picture's blocks five or six times over.
// A file is refused past 100 scans, or once its scans would cover the
// blocks more than eight times over and 2^23 blocks besides: on a small
// picture that leaves room for odd encoders, on the largest it is about two
// seconds more than a usual progressive file.
inline constexpr int kMaxJpegScans = 100;
inline constexpr long long kJpegPasses = 8;
inline constexpr long long kJpegSpareBlocks = 1 << 23;

// Decodes a JPEG file with libjpeg-turbo straight into a 32-bit RGB bitmap.
// A file cut short is drawn as far as it goes, as libjpeg recovers it.
// Throws EInvalidGraphic when the file holds no picture, when the picture is
// too large to draw (told from the header, before any pixel is decoded) or
// when it has too many scans; std::bad_alloc where the process has not the
// memory for its bitmap (HugePageImage).
// Large baseline files are decoded in bands across the cores
// (DecodeJpegInParallel), to the same pixels.
QImage DecodeJpeg(const QByteArray &bytes);

// The same on one thread alone, as the parallel decode is measured and
// checked against.
QImage DecodeJpegSerially(const QByteArray &bytes);

} // namespace framework

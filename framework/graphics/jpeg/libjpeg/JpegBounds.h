// SPDX-License-Identifier: MIT

#pragma once

// The bounds of a JPEG's scans and coefficients, which the serial decode and
// the decode in bands both keep.
namespace framework {

// A progressive file may hold any number of scans, and each one costs a pass
// over the blocks of its components however few bytes it takes. Encoders
// write about ten, which cover the picture's blocks five or six times over.
// A file is refused past 100 scans, or once its scans would cover the
// blocks more than eight times over and 2^23 blocks besides: on a small
// picture that leaves room for odd encoders, on the largest whose
// coefficients may be kept it is about a second more than a usual
// progressive file. Each scan must read bits of
// each coefficient that no scan before it read: a scan that reads a
// coefficient's first bits again, or is out of order, which libjpeg
// decodes all the same, is refused (one such scan of dense data cost 0.4 µs
// a block).
inline constexpr int kMaxJpegScans = 100;
inline constexpr long long kJpegPasses = 8;
inline constexpr long long kJpegSpareBlocks = 1 << 23;

// The coefficients of a file of several scans, 2 bytes a sample, are kept
// whole beside the bitmap: 3 bytes a pixel at 4:2:0, 4 at 4:2:2, 6 at
// 4:4:4 and 8 for CMYK, against the bitmap's 4. A file whose coefficients
// would take more than 256 MiB is refused from its header: a progressive
// photo of 89 megapixels at 4:2:0, 44 at 4:4:4 or 33 in CMYK is drawn.
inline constexpr long long kMaxJpegCoefficientBytes = 256LL << 20;

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <tiffio.h>

namespace framework {

// Bounds on what decoding a TIFF file's first directory would cost, checked
// through libtiff's own reading of that directory, so that what is checked
// is what its decoders read. A file is refused:
// - whose picture is too large to draw;
// - whose strips or tiles would decode to more than 32 bytes a pixel of
//   the picture and 64 MiB besides (four 64-bit samples a pixel; a tile
//   may be larger than a small picture), or one of them to more than
//   libtiff may allocate at once, or one tile to more than 16 MiB (a tile
//   is decoded whole, a large strip a row at a time);
// - whose compressed strips or tiles overlap, so that a decoder would work
//   through the same bytes again and again;
// - whose strip or tile holds more compressed bytes than its pixels can
//   justify (MaxTiffStrileBytes): a decoder's work grows with its bytes,
//   and a few of them, such as deflate's empty blocks, decode to nothing;
// - whose JPEG-compressed strips or tiles hold more scans than a baseline
//   or progressive encoder writes: libjpeg makes a pass over a strip for
//   each scan, and each strip costs a setup of its own;
// - with a progressive JPEG strip or tile that decodes to more than 16 MiB:
//   libjpeg holds its coefficients whole, two bytes a sample.
inline constexpr qint64 kTiffBytesPerPixel = 32;
inline constexpr qint64 kSpareTiffBytes = qint64(64) << 20;
inline constexpr qint64 kMaxTiffTileBytes = qint64(16) << 20;
inline constexpr qint64 kMaxTiffProgressiveStrileBytes = qint64(16) << 20;
// A baseline strip has one scan for each of at most four channels, a
// progressive one (not meant for TIFF, but read) about ten; on average a
// strip may have four, and a few thousand more in all.
inline constexpr int kMaxTiffJpegScans = 12;
inline constexpr qint64 kTiffJpegScansPerStrile = 4;
inline constexpr qint64 kSpareTiffJpegScans = 4096;

// The most compressed bytes a strip or tile of `decoded` bytes and `rows`
// rows may hold under `compression`: the most its codec's encoders write
// for the least compressible pixels, with their framing. -1 for no bound
// (uncompressed data is read no further than its pixels).
qint64 MaxTiffStrileBytes(quint16 compression, qint64 decoded, qint64 rows);

bool WithinTiffBounds(TIFF *tiff, const QByteArray &bytes);

} // namespace framework

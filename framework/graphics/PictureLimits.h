// SPDX-License-Identifier: MIT

#pragma once

#include <QSize>
#include <QtGlobal>

namespace framework {

// Pictures are refused above these bounds, read from the header before any
// pixel is decoded. The side is the most a GIF can state, and takes in the
// long strips of image libraries' test suites; the drawing takes a side of
// any length, in pieces that Cairo can sample. The area keeps the decoded
// bitmap within 512 MiB.
inline constexpr int kMaxSide = 65535;
inline constexpr qint64 kMaxPixels = qint64(1) << 27;
// A larger file is refused unread: it would hold more than the largest
// picture allowed, even uncompressed at 64 bits a pixel.
inline constexpr qint64 kMaxFileSize = qint64(1) << 30;

// Within the bounds, and not empty.
constexpr bool Drawable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide &&
           size.height() <= kMaxSide && qint64(size.width()) * size.height() <= kMaxPixels;
}

// Chunks, extension blocks and the like cost a decoder a call or two each,
// however few bytes they hold: a file may have 65536 of them, and one more
// for each 64 bytes read, which any encoder's framing stays far below.
constexpr bool FramingWithinBound(qint64 blocks, qint64 bytesRead)
{
    return blocks <= 65536 + bytesRead / 64;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#include <memory>
#include <tiffio.h>

namespace framework {

// The rows of a strip-organised TIFF picture, decoded by libtiff in order,
// plane after plane. A strip of at most kMaxStripBuffer bytes (or the
// share of it given) is decoded whole, as libtiff's whole-strip decoders
// are the faster (deflate's by about half); a larger one, which may be as
// large as the picture, a row at a time, so that no buffer of its size is
// taken.
class TiffRows
{
public:
    static constexpr qint64 kMaxStripBuffer = qint64(4) << 20;

    explicit TiffRows(TIFF *tiff, qint64 maxBuffer = kMaxStripBuffer);
    TiffRows(const TiffRows &) = delete;
    TiffRows &operator=(const TiffRows &) = delete;

    // The bytes of row `y` of `plane` (0 for contiguous samples), asked for
    // from the first row down, one plane after another; null when its strip
    // cannot be decoded. Where a decoder that reported success left bytes
    // unwritten they are zeros or an earlier row's, never uninitialised.
    uchar *Row(quint32 y, quint16 plane = 0);

private:
    TIFF *tiff_;
    quint32 height_ = 0;
    quint32 rowsPerStrip_ = 0;
    tmsize_t rowBytes_ = 0;
    tmsize_t size_ = 0; // of the buffer: a strip, or a row
    bool whole_ = false;
    std::unique_ptr<uchar[]> buffer_;
};

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/decoders/tiff/TiffRows.h"

#include <algorithm>

namespace framework {

TiffRows::TiffRows(TIFF *tiff, qint64 maxBuffer) : tiff_(tiff)
{
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    // The tag's default is the largest 32-bit number, meaning one strip for the whole picture, so
    // it is cut to the height before Row divides by it.
    rowsPerStrip_ = std::min(rowsPerStrip_, height_);
    rowBytes_ = TIFFScanlineSize(tiff);
    const tmsize_t strip = TIFFStripSize(tiff);
    whole_ = strip > 0 && strip <= maxBuffer;
    size_ = whole_ ? strip : rowBytes_;
    // With no usable size the buffer stays null, which Row answers with null for each row.
    if (rowsPerStrip_ > 0 && rowBytes_ > 0 && size_ >= rowBytes_)
        buffer_ = std::make_unique<uchar[]>(size_t(size_));
}

uchar *TiffRows::Row(quint32 y, quint16 plane)
{
    if (!buffer_ || y >= height_)
        return nullptr;
    if (!whole_)
        return TIFFReadScanline(tiff_, buffer_.get(), y, plane) < 0 ? nullptr : buffer_.get();
    const quint32 first = y % rowsPerStrip_;
    // Only a strip's first row decodes it; the others point into the buffer, so starting mid-strip
    // would return stale bytes. At 16 rows a strip, row 35 is row 3 of the strip decoded at row
    // 32.
    if (first == 0) {
        const tmsize_t read =
            TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y, plane), buffer_.get(), size_);
        // A last strip may be cut short, and decoded to fewer rows.
        const quint32 rows = std::min(rowsPerStrip_, height_ - y);
        if (read < 0 || qint64(rows) * rowBytes_ > read)
            return nullptr;
    }
    return buffer_.get() + qint64(first) * rowBytes_;
}

} // namespace framework

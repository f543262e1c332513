// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

#include <memory>
#include <tiffio.h>

namespace framework {

// The first directory of a TIFF file held in memory, opened by libtiff with
// its messages kept to itself and its allocations bounded. The bytes must
// outlive the file: libtiff reads strips and tiles straight from them.
class TiffFile
{
public:
    // libtiff's largest single allocation: a strip or tile of the largest
    // picture at 16 bytes a pixel, or the whole file.
    static constexpr tmsize_t kMaxAllocation = tmsize_t(1) << 31;

    explicit TiffFile(const QByteArray &bytes);
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    // Null when libtiff could not read the file's header or first directory.
    TIFF *Get() const { return tiff_.get(); }

private:
    struct Close
    {
        void operator()(TIFF *tiff) const { TIFFClose(tiff); }
    };
    struct Source
    {
        const QByteArray &bytes;
        toff_t at = 0;
    };
    Source source_; // where libtiff's callbacks read
    std::unique_ptr<TIFF, Close> tiff_;
};

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/progressive/ProgressiveIndex.h"

#include <cstddef>
#include <cstdint>

namespace framework {

class RowClaims;
class ProgressiveJpeg;

// A band of a progressive picture's MCU rows decoded on its own: a small
// progressive JPEG of the picture's header, of the band's height, and each
// scan's bits of the band, with the state a scan's reading carries into it
// written afresh at its start: each component's first DC against 0, and
// the run of empty blocks it is in as a run of its own. Where a table
// lacks the code for that, it is defined again with the code added after
// its longest ones, which leaves every code it had as it was. libjpeg-
// turbo decodes it straight into the band's rows of the bitmap, with an
// MCU row more above and below where fancy upsampling reads chroma rows
// across the band's edges.
class ProgressiveBandFile
{
public:
    ProgressiveBandFile(const std::uint8_t *data, const ProgressiveJpeg &file,
                        const ProgressiveIndex &index, int firstRow, int endRow, RowClaims &claims)
        : data_(data), file_(file), index_(index), firstRow_(firstRow), endRow_(endRow),
          claims_(claims)
    {}

    // The MCU rows the band reads, overlap included, whose starts in every
    // scan it needs from the index.
    int EndOfRead() const;

    // Decodes the band into the bitmap whose row 0 is at `pixels`, claiming
    // each MCU row before it is written. False, with its rows left
    // unfinished, when the band cannot be made or libjpeg-turbo reports
    // anything on it.
    bool Decode(std::uint8_t *pixels, std::size_t stride) const;

private:
    const std::uint8_t *data_;
    const ProgressiveJpeg &file_;
    const ProgressiveIndex &index_;
    int firstRow_; // of MCUs
    int endRow_;
    RowClaims &claims_;
};

} // namespace framework

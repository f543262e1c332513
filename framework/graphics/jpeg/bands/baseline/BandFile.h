// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/jpeg/bands/baseline/McuRowIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framework {

class EntropySegment;
class JpegScan;
class McuParser;

// A band of a picture's MCU rows decoded on its own: a small JPEG file with
// the picture's tables and the band's height, whose data are the band's
// bits with the first DC of each component written afresh (it is predicted
// from 0 there), decoded by libjpeg-turbo straight into the band's rows of
// the bitmap. Where fancy upsampling reads chroma rows above and below, the
// band is decoded with one more MCU row on either side, whose pixels are
// dropped. Its rows are claimed one by one from its range, so that another
// thread may take those it has not reached.
class BandFile
{
public:
    struct Picture
    {
        const std::uint8_t *file;
        const JpegScan &scan;
        const McuParser &parser;
        const EntropySegment &segment;
        const std::vector<McuRowStart> &rows;
    };

    // The rows from `firstRow` until `endRow`, or until where `claims`
    // ends once they are decoded.
    BandFile(const Picture &picture, int firstRow, int endRow, RowClaims &claims)
        : picture_(picture), firstRow_(firstRow), endRow_(endRow), claims_(claims)
    {}

    // Decodes the band into the bitmap whose row 0 is at `pixels`, claiming
    // each MCU row before it is written. False, with its rows left
    // unfinished, when the band cannot be made or libjpeg-turbo reports
    // anything on it.
    bool Decode(std::uint8_t *pixels, std::size_t stride) const;

private:
    const Picture &picture_;
    int firstRow_; // of MCUs
    int endRow_;
    RowClaims &claims_;
};

} // namespace framework

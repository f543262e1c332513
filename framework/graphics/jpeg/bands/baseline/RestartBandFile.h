// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>

namespace framework {

class RowClaims;
class JpegScan;
class RestartIntervals;

// A band of a restart-interval picture decoded on its own: the picture's
// header of the band's height, then the file's own data from the interval
// the band starts with, which libjpeg-turbo reads as it reads them in the
// whole picture, since an interval starts afresh. So a band starts on a row
// where an interval starts: the rows are taken in units of as many as lie
// from one such row to the next. Its restart markers are numbered from the
// picture's first, and read as the band's own. Where fancy upsampling reads
// chroma rows above and below, the band is decoded with one more unit on
// either side, whose pixels are dropped.
class RestartBandFile
{
public:
    struct Picture
    {
        const std::uint8_t *file;
        std::size_t size;
        const JpegScan &scan;
        const RestartIntervals &intervals;
        int unitRows; // MCU rows
    };

    // The MCU rows of units `firstUnit` until `endUnit`, or until where
    // `claims` ends once they are decoded; `claims` counts units.
    RestartBandFile(const Picture &picture, int firstUnit, int endUnit, RowClaims &claims)
        : picture_(picture), firstUnit_(firstUnit), endUnit_(endUnit), claims_(claims)
    {}

    // How many units the picture's rows make.
    static int Units(const JpegScan &scan, int unitRows);

    // Decodes the band into the bitmap whose row 0 is at `pixels`, claiming
    // each unit before it is written. False, with its rows left unfinished,
    // when libjpeg-turbo reports anything on it.
    bool Decode(std::uint8_t *pixels, std::size_t stride) const;

private:
    const Picture &picture_;
    int firstUnit_;
    int endUnit_;
    RowClaims &claims_;
};

} // namespace framework

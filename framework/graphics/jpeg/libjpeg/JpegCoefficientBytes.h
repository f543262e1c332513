// SPDX-License-Identifier: MIT

#pragma once

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace framework {

// The memory libjpeg keeps for the coefficients of a file of several scans,
// whose header it has read: every component's blocks, padded to whole
// MCUs, until the last scan is read. None for a single scan.
inline long long JpegCoefficientBytes(const jpeg_decompress_struct &info)
{
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)))
        return 0;
    long long bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info &c = info.comp_info[i];
        const long long across = (c.width_in_blocks + c.h_samp_factor - 1) / c.h_samp_factor;
        const long long down = (c.height_in_blocks + c.v_samp_factor - 1) / c.v_samp_factor;
        bytes += across * c.h_samp_factor * down * c.v_samp_factor *
                 static_cast<long long>(sizeof(JBLOCK));
    }
    return bytes;
}

} // namespace framework

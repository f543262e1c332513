// SPDX-License-Identifier: MIT

#pragma once

#include <cmath>

namespace framework {

// How many device pixels `logical` units take at `ratio` device pixels per
// unit, rounded up so that nothing of a logical pixel is left uncovered. A
// product within rounding error of a whole number counts as that number:
// 340 x 1.1 is 374 device pixels, not 375.
inline int DevicePixels(int logical, double ratio)
{
    return static_cast<int>(std::ceil(logical * ratio - 1e-6));
}

} // namespace framework

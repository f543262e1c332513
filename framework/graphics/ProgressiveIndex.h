// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

class ProgressiveJpeg;

// Where each row of MCUs starts in each scan of a progressive JPEG, with
// the state its reading carries there: the DC predictors of a first DC
// scan, and the blocks left of an AC scan's run of empty blocks (EOBRUN).
// Found by reading every scan's codes as libjpeg-turbo reads them, without
// making coefficients: a refinement scan's reading depends on which
// coefficients earlier scans made nonzero, which is kept as a bit for
// each coefficient of each block.
struct ScanPoint
{
    std::uint64_t bit = 0;
    std::uint32_t eobRun = 0;
    std::array<std::int64_t, 3> dc{}; // by the scan's components
};

// For each scan, a point for each MCU row and one for the end of its data.
using ProgressiveIndex = std::vector<std::vector<ScanPoint>>;

// Null where a scan holds a code no symbol has, a value libjpeg-turbo warns
// of or could not store, a run past its block, or ends before its last
// block.
std::optional<ProgressiveIndex> IndexProgressiveScans(const ProgressiveJpeg &file);

} // namespace framework

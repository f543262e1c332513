// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

class EntropySegment;
class JpegScan;
class McuParser;
class ThreadPool;

// Where each row of MCUs starts in a scan's unstuffed bits, and the DC
// predictors there, found by reading the chunks of the data in parallel.
// A chunk but the first is read from its first bit as if an MCU started
// there; Huffman-coded data falls into step with the true reading within a
// few hundred bytes, so where the reading of the chunk before, run on past
// its end, meets an MCU start the chunk found, the chunk's MCUs are the true
// ones from there on.
struct McuRowStart
{
    std::uint64_t bit;
    std::array<std::int64_t, 3> dc; // the predictors before its first MCU
};

// One start for each row and one for the end of the last MCU. Null when a
// chunk does not fall into step, the data ends before the last MCU, or the
// reading takes more work than the picture's MCUs justify.
std::optional<std::vector<McuRowStart>> IndexMcuRows(const JpegScan &scan, const McuParser &parser,
                                                     const EntropySegment &segment,
                                                     ThreadPool &pool);

} // namespace framework

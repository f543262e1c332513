// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <optional>

namespace framework {

// How a decode in bands is split; the tests and the fuzzer vary them.
struct ParallelJpegOptions
{
    // Pictures smaller than this decode on one thread; unset, the least
    // that the pool's threads gain on (MinimumSplitPixels).
    std::optional<long long> minimumPixels;
    // The chunks of data read apart; 0 chooses by the file's size.
    std::size_t chunkBytes = 0;
    // The fewest MCU rows a band of a progressive picture takes: fewer
    // than are worth their overlap where chroma is subsampled.
    int progressiveBandRows = 8;
};

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/jpeg/DecodeJpegInParallel.h"

#include "graphics/jpeg/bands/baseline/DecodeBaselineInParallel.h"
#include "graphics/jpeg/bands/progressive/DecodeProgressiveInParallel.h"
#include "graphics/memory/ThreadPool.h"

#include <limits>

namespace framework {

// Tries the progressive band decoder first and, where that gives null, the baseline one, both on
// the same pool and options. Null from both, or a pool of fewer than two threads, leaves the
// picture to the caller.
long long MinimumSplitPixels(int threads)
{
    return threads >= 3 ? 1 << 19 : std::numeric_limits<long long>::max();
}

std::optional<QImage> DecodeJpegInParallel(const std::uint8_t *data, std::size_t size,
                                           const ParallelJpegOptions &options)
{
    ThreadPool *const pool = ThreadPool::Instance();
    if (!pool || pool->Threads() < 2)
        return std::nullopt;
    ParallelJpegOptions chosen = options;
    // An explicit 0 counts as set and is kept.
    if (!chosen.minimumPixels)
        chosen.minimumPixels = MinimumSplitPixels(pool->Threads());
    if (std::optional<QImage> progressive = DecodeProgressiveInParallel(data, size, chosen, *pool))
        return progressive;
    return DecodeBaselineInParallel(data, size, chosen, *pool);
}

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

class ThreadPool;

// Where each restart interval of a scan's entropy-coded data starts in the
// file. libjpeg-turbo begins each interval afresh, on a byte, with its DC
// predictors at 0, so an interval can be decoded apart from those before.
class RestartIntervals
{
public:
    // Finds the markers from `dataAt` on, counted in parallel in chunks of
    // about `chunkBytes`. Null unless they are exactly the `intervals` - 1
    // restart markers, numbered in turn, and then the end of the picture: a
    // marker missing, misnumbered or extra, another marker in the data, or
    // a file that ends inside it. Fill bytes before a marker, and a data
    // byte FF written with them, read as libjpeg-turbo reads them.
    static std::optional<RestartIntervals> Find(const std::uint8_t *data, std::size_t size,
                                                std::size_t dataAt, std::size_t intervals,
                                                std::size_t chunkBytes, ThreadPool &pool);

    // The offset of interval `i`'s first byte.
    std::size_t Start(std::size_t i) const { return starts_[i]; }
    std::size_t Count() const { return starts_.size(); }

private:
    std::vector<std::size_t> starts_;
};

} // namespace framework

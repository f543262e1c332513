// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framework {

class JpegScan;
class ThreadPool;

// Decodes a baseline JPEG of restart intervals in bands across the pool's
// threads, each band starting where an interval starts, to the same pixels
// as libjpeg-turbo's serial decode. Null, with nothing of its work left,
// where the intervals do not lie as the header says (a marker missing,
// misnumbered or extra, another marker in the data, data cut short), where
// the rows give fewer than two bands, or where libjpeg-turbo reports
// anything on a band: the serial decode then decodes the file. The markers
// are found in chunks of `chunkBytes`. Throws std::bad_alloc as
// DecodeJpegInParallel does.
std::optional<QImage> DecodeJpegIntervals(const std::uint8_t *data, std::size_t size,
                                          const JpegScan &scan, std::size_t chunkBytes,
                                          ThreadPool &pool);

} // namespace framework

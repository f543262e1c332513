// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/ParallelJpegOptions.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framework {

class ThreadPool;

// Decodes a baseline JPEG of one scan split into bands of MCU rows across
// the pool's threads: where it has restart intervals, in bands that start
// where intervals do (DecodeJpegIntervals); elsewhere each MCU row's first
// bit and DC predictors found by reading chunks of the data in parallel
// (McuRowIndex). Null where the file is not one it splits, or anything
// about it is not as the serial decode would read it; `options` has its
// least picture chosen. Throws std::bad_alloc where the process has not
// the memory for the picture.
std::optional<QImage> DecodeBaselineInParallel(const std::uint8_t *data, std::size_t size,
                                               const ParallelJpegOptions &options,
                                               ThreadPool &pool);

} // namespace framework

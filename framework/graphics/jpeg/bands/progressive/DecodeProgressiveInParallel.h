// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/ParallelJpegOptions.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framework {

class ThreadPool;
// Decodes a progressive JPEG split into bands of MCU rows across the pool's
// threads, each band a progressive JPEG of its own that libjpeg-turbo
// decodes, to the same pixels as its serial decode of the file, on three
// threads or more. Null, with nothing of its work left, where the file is
// not one it splits or anything about it is not exactly as the serial decode
// would read it.
// Throws std::bad_alloc where the serial decode would find no room for the
// picture and its coefficients, or a band's memory is refused.
std::optional<QImage> DecodeProgressiveInParallel(const std::uint8_t *data, std::size_t size,
                                                  const ParallelJpegOptions &options,
                                                  ThreadPool &pool);

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/ParallelJpegOptions.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace framework {

// The least picture that decodes faster split across `threads` than on one
// (`graphics_bench crossover` measures it) on a machine whose other cores
// are idle, as a desktop's are when its user presses: half a megapixel on
// three threads or more, and none on two, where the split's reading of the
// data a second time takes what the other thread saves. Where other work
// keeps the cores busy, the threads wait for them, and the split gains only
// from one to three megapixels.
long long MinimumSplitPixels(int threads);

// Decodes a baseline or progressive JPEG split into bands of MCU rows across
// the graphics layer's threads, to the same pixels as libjpeg-turbo's serial
// decode.
// Null, with nothing of its work left, whenever the file is not one it
// splits, or anything about it is not exactly as the serial decode would
// read it: the serial decode then decodes it, and tells what it holds.
// Returns only once all of its threads' work is done. Throws std::bad_alloc
// where the process has not the memory for the picture, or a band's
// memory is refused.
std::optional<QImage> DecodeJpegInParallel(const std::uint8_t *data, std::size_t size,
                                           const ParallelJpegOptions &options = {});

} // namespace framework

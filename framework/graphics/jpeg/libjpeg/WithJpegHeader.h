// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/libjpeg/WithJpegDecompressor.h"

#include <cstddef>
#include <cstdint>

namespace framework {

// libjpeg-turbo's reading of the file's header up to its first scan, within
// the marker budget, handed to `use` where it read without an error or a
// warning: what `use` returns, or false. As for WithJpegDecompressor, `use`
// must hold only plain C state.
template <typename Use>
bool WithJpegHeader(const std::uint8_t *data, std::size_t size, Use &&use) noexcept
{
    JpegErrorManager errors{};
    return WithJpegDecompressor(errors, false, [&](jpeg_decompress_struct &info) {
        LimitJpegMarkers(info);
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && errors.error.num_warnings == 0 &&
               use(info);
    });
}

} // namespace framework

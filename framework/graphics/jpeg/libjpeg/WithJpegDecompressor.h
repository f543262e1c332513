// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/libjpeg/JpegErrorManager.h"

#include <csetjmp>

namespace framework {

// Makes a libjpeg decompressor with `errors` as its error manager, hands it
// to `use` and destroys it after, whether `use` returns or libjpeg leaves
// it by longjmp: what `use` returns, or `failed` where libjpeg failed. The
// setjmp is in this frame, so `use`, and whatever it calls that libjpeg
// may leave, must hold only plain C state.
template <typename Result, typename Use>
Result WithJpegDecompressor(JpegErrorManager &errors, Result failed, Use &&use) noexcept
{
    jpeg_decompress_struct info{};
    InstallJpegErrorManager(info, errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return failed;
    }
    jpeg_create_decompress(&info);
    const Result result = use(info);
    jpeg_destroy_decompress(&info);
    return result;
}

} // namespace framework

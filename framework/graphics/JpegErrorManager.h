// SPDX-License-Identifier: MIT

#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace framework {

// libjpeg reports a fatal error by calling back, and the only way back to
// the caller is longjmp to `jump`, which the caller sets in its own frame.
// Everything between that setjmp and the library must be plain C state.
// Warnings about damaged data are counted in error.num_warnings, never
// printed.
struct JpegErrorManager
{
    jpeg_error_mgr error; // first, so that libjpeg's pointer to it is ours
    std::jmp_buf jump;
};

void InstallJpegErrorManager(jpeg_decompress_struct &info, JpegErrorManager &manager);

inline JpegErrorManager &JpegErrorManagerOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegErrorManager *>(info->err);
}

// Leaves libjpeg for the caller's setjmp.
[[noreturn]] void FailJpeg(j_common_ptr info);

} // namespace framework

// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/libjpeg/JpegMarkerBudget.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace framework {

// libjpeg reports a fatal error by calling back, and the only way back to
// the caller is longjmp to `jump`, which the caller sets in its own frame.
// Everything between that setjmp and the library must be plain C state.
// Warnings about damaged data are counted in error.num_warnings, never
// printed; scans out of order, which libjpeg only warns of, fail the decode
// as too much work.
struct JpegErrorManager
{
    jpeg_error_mgr error; // first, so that libjpeg's pointer to it is ours
    std::jmp_buf jump;
    // Set where the file was left for costing more than its picture
    // justifies, rather than for being broken.
    volatile bool tooMuchWork;
    // The library's own marker reader, behind LimitJpegMarkers.
    int (*readMarkers)(j_decompress_ptr);
    JpegMarkerBudget markersLeft;
    bool readingMarkers; // in the library's reader, rather than in a scan's data
};

void InstallJpegErrorManager(jpeg_decompress_struct &info, JpegErrorManager &manager);

// Once the decompressor is created: each time libjpeg is about to read
// markers, those it will read are taken from the manager's JpegMarkerBudget
// first, and the decode fails, as too much work, once it is spent.
void LimitJpegMarkers(jpeg_decompress_struct &info);

inline JpegErrorManager &JpegErrorManagerOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegErrorManager *>(info->err);
}

// Leaves libjpeg for the caller's setjmp.
[[noreturn]] void FailJpeg(j_common_ptr info);

// The same, for a file that costs more than its picture justifies.
[[noreturn]] void RefuseJpegWork(j_common_ptr info);

} // namespace framework

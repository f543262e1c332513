// SPDX-License-Identifier: MIT

#include "graphics/JpegErrorManager.h"

namespace framework {
namespace {

// Replaces libjpeg's exit and printing with a jump to the caller and a count of warnings.
void CountWarning(j_common_ptr info, int level)
{
    // libjpeg passes -1 for damaged data and 0 or more for trace messages.
    if (level < 0)
        ++info->err->num_warnings;
}

void PrintNothing(j_common_ptr) {}

void Fail(j_common_ptr info)
{
    FailJpeg(info);
}

} // namespace

void FailJpeg(j_common_ptr info)
{
    std::longjmp(JpegErrorManagerOf(info).jump, 1);
}

void InstallJpegErrorManager(jpeg_decompress_struct &info, JpegErrorManager &manager)
{
    // This sets every handler, so the overrides must come after it.
    info.err = jpeg_std_error(&manager.error);
    manager.error.error_exit = Fail;
    manager.error.emit_message = CountWarning;
    manager.error.output_message = PrintNothing;
}

} // namespace framework

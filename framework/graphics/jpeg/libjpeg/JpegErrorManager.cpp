// SPDX-License-Identifier: MIT

#include "graphics/jpeg/libjpeg/JpegErrorManager.h"

#include <jerror.h>
// The marker reader's method table: libjpeg-turbo's internal header, which
// Debian 12 and 13 install with its public ones (both 2.1.5).
#include <jpegint.h>

namespace framework {
namespace {

void CountWarning(j_common_ptr info, int level)
{
    // Restart markers out of their order send the entropy decoder's resync
    // from marker to marker (its second action), tracing each: those cost
    // markers of the budget too. Its other actions cost one a restart
    // interval, which the picture's size bounds.
    constexpr int kReadToNextMarker = 2;
    if (level > 0 && info->err->msg_code == JTRC_RECOVERY_ACTION &&
        info->err->msg_parm.i[1] == kReadToNextMarker &&
        !JpegErrorManagerOf(info).markersLeft.Take(0, 0))
        RefuseJpegWork(info);
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    // Scans out of order would decode the same coefficients again.
    if (info->err->msg_code == JWRN_BOGUS_PROGRESSION)
        RefuseJpegWork(info);
    JpegErrorManager &manager = JpegErrorManagerOf(info);
    if (manager.readingMarkers && info->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        // The marker reader has skipped stray bytes, and stands at the
        // marker after them: the rest of its markers are walked from there.
        const jpeg_source_mgr &source = *reinterpret_cast<j_decompress_ptr>(info)->src;
        if (!manager.markersLeft.TakeAfterStrayBytes(source.next_input_byte,
                                                     source.bytes_in_buffer))
            RefuseJpegWork(info);
    }
}

void PrintNothing(j_common_ptr) {}

void Fail(j_common_ptr info)
{
    FailJpeg(info);
}

int ReadMarkersWithinBudget(j_decompress_ptr info)
{
    JpegErrorManager &manager = JpegErrorManagerOf(reinterpret_cast<j_common_ptr>(info));
    if (!manager.markersLeft.TakeUpToScan(info->src->next_input_byte, info->src->bytes_in_buffer,
                                          info->unread_marker))
        RefuseJpegWork(reinterpret_cast<j_common_ptr>(info));
    manager.readingMarkers = true;
    const int reached = manager.readMarkers(info);
    manager.readingMarkers = false;
    return reached;
}

} // namespace

void FailJpeg(j_common_ptr info)
{
    std::longjmp(JpegErrorManagerOf(info).jump, 1);
}

void RefuseJpegWork(j_common_ptr info)
{
    JpegErrorManagerOf(info).tooMuchWork = true;
    FailJpeg(info);
}

void InstallJpegErrorManager(jpeg_decompress_struct &info, JpegErrorManager &manager)
{
    info.err = jpeg_std_error(&manager.error);
    manager.error.error_exit = Fail;
    manager.error.emit_message = CountWarning;
    manager.error.output_message = PrintNothing;
}

void LimitJpegMarkers(jpeg_decompress_struct &info)
{
    JpegErrorManager &manager = JpegErrorManagerOf(reinterpret_cast<j_common_ptr>(&info));
    manager.readMarkers = info.marker->read_markers;
    manager.markersLeft = {};
    info.marker->read_markers = ReadMarkersWithinBudget;
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/DecodeBandFile.h"

#include "graphics/jpeg/bands/RowClaims.h"
#include "graphics/jpeg/libjpeg/WithJpegDecompressor.h"

#include <algorithm>

namespace framework {
namespace {

// Decodes one band of a JPEG through libjpeg, reading from a source whose fill and resync
// callbacks the caller supplies. The source is attached before the header is read; the rows to
// drop are then skipped and the rest written to the shared bitmap, one claimed MCU row at a time.
// Decoding ends at the last kept row or at the first claim refused.
void Start(j_decompress_ptr) {}
void Stop(j_decompress_ptr) {}

void Skip(j_decompress_ptr info, long count)
{
    jpeg_source_mgr &manager = *info->src;
    // The result of the fill is not looked at, so each call must leave bytes in the buffer for the
    // loop to move on.
    while (count > long(manager.bytes_in_buffer)) {
        count -= long(manager.bytes_in_buffer);
        manager.fill_input_buffer(info);
    }
    if (count > 0) {
        manager.next_input_byte += count;
        manager.bytes_in_buffer -= std::size_t(count);
    }
}

} // namespace

void AttachBandFileSource(j_decompress_ptr info, jpeg_source_mgr &manager,
                          boolean (*fill)(j_decompress_ptr),
                          boolean (*resync)(j_decompress_ptr, int))
{
    manager.init_source = Start;
    manager.fill_input_buffer = fill;
    manager.skip_input_data = Skip;
    manager.resync_to_restart = resync;
    manager.term_source = Stop;
    // An empty buffer makes libjpeg call the fill at its first read.
    manager.bytes_in_buffer = 0;
    manager.next_input_byte = nullptr;
    info->src = &manager;
}

bool DecodeBandFile(void (*attach)(j_decompress_ptr, void *), void *source,
                    const BandFileRows &rows) noexcept
{
    JpegErrorManager errors{};
    return WithJpegDecompressor(errors, false, [&](jpeg_decompress_struct &info) {
        attach(&info, source);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&info);
        bool clean = int(info.output_width) == rows.width && int(info.output_height) == rows.height;
        const auto last = JDIMENSION(rows.dropped + rows.kept);
        auto until = JDIMENSION(rows.dropped);
        int row = rows.firstRow;
        if (clean && rows.dropped > 0)
            jpeg_skip_scanlines(&info, JDIMENSION(rows.dropped));
        while (clean) {
            // The limit starts at the dropped rows, so the first MCU row is claimed before
            // anything is written. With 16 dropped, 40 kept and MCU rows of 16, it moves through
            // 16, 32, 48 and 56.
            if (info.output_scanline == until) {
                if (until == last || !rows.claims->Claim(row++))
                    break;
                until = std::min(until + JDIMENSION(rows.mcuHeight), last);
            }
            JSAMPROW out[16];
            const JDIMENSION first = info.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, until - first);
            for (JDIMENSION i = 0; i < count; ++i)
                out[i] = rows.pixels + std::size_t(int(first + i) - rows.dropped) * rows.stride;
            jpeg_read_scanlines(&info, out, count);
        }
        // libjpeg recovers from corrupt data with no more than a warning, so one warning is enough
        // to reject the band.
        clean = clean && errors.error.num_warnings == 0;
        // The rows below the band are read no further.
        return clean;
    });
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/jpeg/bands/baseline/RestartBandFile.h"

#include "graphics/jpeg/bands/DecodeBandFile.h"
#include "graphics/jpeg/bands/baseline/JpegScan.h"
#include "graphics/jpeg/bands/baseline/RestartIntervals.h"

#include <algorithm>
#include <vector>

namespace framework {
namespace {

// The band's header, then the file's data from the band's first interval
// to the file's end, as one buffer each: libjpeg reads the data from the
// same bytes as the whole picture's decode. Plain C state: libjpeg may
// leave it by longjmp.
struct RestartSource
{
    jpeg_source_mgr manager; // first, so that libjpeg's pointer to it is ours
    const std::uint8_t *header;
    std::size_t headerSize;
    const std::uint8_t *data;
    std::size_t dataSize;
    int firstInterval; // of the picture's, modulo 8
    int stage;
};

RestartSource &SourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<RestartSource *>(info->src);
}

boolean Fill(j_decompress_ptr info)
{
    static constexpr JOCTET kEnd[] = {0xff, JPEG_EOI};
    RestartSource &source = SourceOf(info);
    if (source.stage == 0) {
        source.manager.next_input_byte = source.header;
        source.manager.bytes_in_buffer = source.headerSize;
    } else if (source.stage == 1) {
        source.manager.next_input_byte = source.data;
        source.manager.bytes_in_buffer = source.dataSize;
    } else {
        // Asked past the end: as libjpeg's own sources do, a warning and
        // the end of the picture.
        ++info->err->num_warnings;
        source.manager.next_input_byte = kEnd;
        source.manager.bytes_in_buffer = sizeof kEnd;
    }
    ++source.stage;
    return TRUE;
}

// libjpeg expects the band's first marker to be RST0; the file numbers it
// from the picture's first interval. Any other marker is resynced as
// libjpeg would, with its warning, which fails the band.
boolean Resync(j_decompress_ptr info, int desired)
{
    const int marker = JPEG_RST0 + ((desired + SourceOf(info).firstInterval) & 7);
    if (info->unread_marker == marker) {
        info->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(info, desired);
}

void Attach(j_decompress_ptr info, void *band)
{
    AttachBandFileSource(info, static_cast<RestartSource *>(band)->manager, Fill, Resync);
}

} // namespace

int RestartBandFile::Units(const JpegScan &scan, int unitRows)
{
    return (scan.mcuRows + unitRows - 1) / unitRows;
}

bool RestartBandFile::Decode(std::uint8_t *pixels, std::size_t stride) const
{
    const JpegScan &scan = picture_.scan;
    const int unitRows = picture_.unitRows;
    const int overlap = scan.verticallySubsampled ? 1 : 0;
    const int from = std::max(0, firstUnit_ - overlap) * unitRows;
    const int to = std::min(scan.mcuRows, (endUnit_ + overlap) * unitRows);
    const std::size_t interval =
        std::size_t(from) * std::size_t(scan.mcusAcross) / scan.restartInterval;

    const int top = from * scan.mcuHeight;
    const int height = std::min(scan.height, to * scan.mcuHeight) - top;
    std::vector<std::uint8_t> header(picture_.file, picture_.file + scan.dataAt);
    header[scan.heightAt] = std::uint8_t(height >> 8);
    header[scan.heightAt + 1] = std::uint8_t(height);

    RestartSource source{};
    source.header = header.data();
    source.headerSize = header.size();
    const std::size_t start = picture_.intervals.Start(interval);
    source.data = picture_.file + start;
    source.dataSize = picture_.size - start;
    source.firstInterval = int(interval & 7);

    const int firstKept = firstUnit_ * unitRows * scan.mcuHeight;
    const int kept = std::min(scan.height, endUnit_ * unitRows * scan.mcuHeight) - firstKept;
    return DecodeBandFile(Attach, &source,
                          {scan.width, height, firstKept - top, kept, unitRows * scan.mcuHeight,
                           firstUnit_, &claims_, pixels + std::size_t(firstKept) * stride, stride});
}

} // namespace framework

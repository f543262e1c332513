// SPDX-License-Identifier: MIT

#include "graphics/jpeg/DecodeJpeg.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"
#include "graphics/jpeg/DecodeJpegInParallel.h"
#include "graphics/jpeg/libjpeg/JpegCoefficientBytes.h"
#include "graphics/jpeg/libjpeg/WithJpegDecompressor.h"
#include "graphics/memory/BitmapRows.h"
#include "graphics/memory/HugePageImage.h"

#include <new>

namespace framework {
namespace {

// The decode's state beside libjpeg's: plain C, as JpegErrorManager asks.
struct Decoding
{
    JpegErrorManager errors; // first, so that libjpeg's error pointer is to it
    jpeg_progress_mgr progress;
    int scansCounted;
    long long blocksLeft;                        // of the scans' decoding budget
    std::uint64_t firstBitsRead[MAX_COMPONENTS]; // a bit for each coefficient
};

Decoding &DecodingOf(j_common_ptr info)
{
    return *reinterpret_cast<Decoding *>(info->err);
}

long long FrameBlocks(j_decompress_ptr info)
{
    long long blocks = 0;
    for (int i = 0; i < info->num_components; ++i)
        blocks += static_cast<long long>(info->comp_info[i].width_in_blocks) *
                  info->comp_info[i].height_in_blocks;
    return blocks;
}

// Whether a scan reads again the first bits of coefficients that an earlier
// scan read. libjpeg warns of a scan out of order only where its point
// transform does not follow the last one's, and then decodes it as it
// would the first. A sequential scan reads all of each coefficient,
// whatever its header says; libjpeg has refused a progressive one's band
// outside 0 to 63 by now.
bool ReadsFirstBitsAgain(j_decompress_ptr info, Decoding &decoding)
{
    const std::uint64_t all = ~std::uint64_t(0);
    if (info->progressive_mode && info->Ah != 0)
        return false;
    const std::uint64_t band =
        info->progressive_mode ? (all >> (63 - info->Se)) & (all << info->Ss) : all;
    bool again = false;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        std::uint64_t &read = decoding.firstBitsRead[info->cur_comp_info[i]->component_index];
        again = again || (read & band) != 0;
        read |= band;
    }
    return again;
}

// Called at least once a scan, before its data is decoded: each scan costs
// a pass over the blocks of its components, so the scans of a file may
// cover its blocks kJpegPasses times over, and a fixed amount besides;
// and each reads each coefficient's bits once.
void LimitScans(j_common_ptr common)
{
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    Decoding &decoding = DecodingOf(common);
    if (decoding.scansCounted == 0)
        decoding.blocksLeft = kJpegPasses * FrameBlocks(info) + kJpegSpareBlocks;
    bool again = false;
    while (decoding.scansCounted < info->input_scan_number) {
        ++decoding.scansCounted;
        again = ReadsFirstBitsAgain(info, decoding) || again;
        for (int i = 0; i < info->comps_in_scan; ++i)
            decoding.blocksLeft -= static_cast<long long>(info->cur_comp_info[i]->width_in_blocks) *
                                   info->cur_comp_info[i]->height_in_blocks;
    }
    if (again || decoding.scansCounted > kMaxJpegScans || decoding.blocksLeft < 0)
        RefuseJpegWork(common);
}

// Where the decoded rows go. The size, and the coefficients' memory, are
// checked once the header is read, before libjpeg takes memory for the
// picture; the bitmap is made once all the scans of a progressive file are
// read within their budget.
struct Destination
{
    bool (*fits)(int width, int height);
    unsigned char *(*allocate)(void *owner, int width, int height, std::size_t *stride);
    void *owner;
};

enum class Outcome
{
    Decoded,
    Invalid,
    Refused,
    OutOfMemory,
};

// Qt's reader takes a JPEG's four channels as Adobe's inverted CMYK, so that
// is how they are drawn: blue, green, red and an opaque top byte.
void CmykToRgb32(unsigned char *row, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, row += 4) {
        const unsigned k = row[3];
        const unsigned char red = static_cast<unsigned char>(k * row[0] / 255);
        const unsigned char green = static_cast<unsigned char>(k * row[1] / 255);
        const unsigned char blue = static_cast<unsigned char>(k * row[2] / 255);
        row[0] = blue;
        row[1] = green;
        row[2] = red;
        row[3] = 0xff;
    }
}

Outcome Run(const unsigned char *data, unsigned long size, const Destination &destination) noexcept
{
    Decoding decoding{};
    const Outcome outcome =
        WithJpegDecompressor(decoding.errors, Outcome::Invalid, [&](jpeg_decompress_struct &info) {
            LimitJpegMarkers(info);
            decoding.progress.progress_monitor = LimitScans;
            info.progress = &decoding.progress;
            jpeg_mem_src(&info, data, size);
            jpeg_read_header(&info, TRUE);

            const int width = static_cast<int>(info.image_width);
            const int height = static_cast<int>(info.image_height);
            const long long coefficients = JpegCoefficientBytes(info);
            if (!destination.fits(width, height) || coefficients > kMaxJpegCoefficientBytes)
                return Outcome::Refused;
            if (!HasRoomForImage(width, height, std::size_t(coefficients)))
                return Outcome::OutOfMemory;
            const bool cmyk =
                info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
            info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
            jpeg_start_decompress(&info);
            std::size_t stride = 0;
            unsigned char *const pixels =
                destination.allocate(destination.owner, static_cast<int>(info.output_width),
                                     static_cast<int>(info.output_height), &stride);
            if (!pixels)
                return Outcome::OutOfMemory;
            JSAMPARRAY rows = static_cast<JSAMPARRAY>(
                (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                         info.output_height * sizeof(JSAMPROW)));
            for (JDIMENSION y = 0; y < info.output_height; ++y)
                rows[y] = pixels + y * stride;
            while (info.output_scanline < info.output_height) {
                const JDIMENSION first = info.output_scanline;
                const JDIMENSION count =
                    jpeg_read_scanlines(&info, rows + first, info.output_height - first);
                if (cmyk)
                    for (JDIMENSION y = first; y < first + count; ++y)
                        CmykToRgb32(rows[y], info.output_width);
            }
            // Reads on to the end of the file, as Qt's reader does: a file cut
            // short draws what it holds, but a broken marker after the last
            // row is an error.
            jpeg_finish_decompress(&info);
            return Outcome::Decoded;
        });
    return outcome == Outcome::Invalid && decoding.errors.tooMuchWork ? Outcome::Refused : outcome;
}

bool Fits(int width, int height) noexcept
{
    return Drawable(QSize(width, height));
}

unsigned char *AllocateImage(void *owner, int width, int height, std::size_t *stride) noexcept
{
    return BitmapRows(owner, stride, [=] { return HugePageImage(width, height); });
}

} // namespace

QImage DecodeJpeg(const QByteArray &bytes)
{
    std::optional<QImage> parallel = DecodeJpegInParallel(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    if (parallel)
        return *std::move(parallel);
    return DecodeJpegSerially(bytes);
}

QImage DecodeJpegSerially(const QByteArray &bytes)
{
    QImage image;
    const Outcome outcome =
        Run(reinterpret_cast<const unsigned char *>(bytes.constData()),
            static_cast<unsigned long>(bytes.size()), {Fits, AllocateImage, &image});
    if (outcome == Outcome::OutOfMemory)
        throw std::bad_alloc(); // reported as the press's own
    if (outcome != Outcome::Decoded)
        throw EInvalidGraphic();
    return image;
}

} // namespace framework

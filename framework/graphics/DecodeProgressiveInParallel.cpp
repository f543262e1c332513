// SPDX-License-Identifier: MIT

#include "graphics/DecodeProgressiveInParallel.h"

#include "graphics/BandRange.h"
#include "graphics/DecodeInBands.h"
#include "graphics/HugePageImage.h"
#include "graphics/ProgressiveBand.h"
#include "graphics/ProgressiveIndex.h"
#include "graphics/ProgressiveJpeg.h"

#include <new>

namespace framework {

// Decodes a progressive JPEG in two passes: a serial walk of its scans notes where the reading
// stands as each MCU row starts, then bands of MCU rows are decoded on the pool from those notes,
// straight into one shared image. Null means the file could not be read, indexed or decoded this
// way; want of memory throws std::bad_alloc instead.
std::optional<QImage> DecodeProgressiveInParallel(const std::uint8_t *data, std::size_t size,
                                                  long long minimumPixels, ThreadPool &pool)
{
    const std::optional<ProgressiveJpeg> file = ProgressiveJpeg::Read(data, size, minimumPixels);
    if (!file)
        return std::nullopt;
    const std::optional<ProgressiveIndex> index = IndexProgressiveScans(*file);
    if (!index)
        return std::nullopt;
    // The bands hold no more coefficients at once than the serial decode.
    if (!HasRoomForImage(file->width, file->height, std::size_t(file->coefficientBytes)))
        throw std::bad_alloc();
    QImage image = HugePageImage(file->width, file->height);
    if (image.isNull())
        throw std::bad_alloc();
    // Taken once before the bands start: the non-const bits() may detach the image, so the bands
    // share the plain pointer.
    std::uint8_t *const pixels = image.bits();
    const auto stride = std::size_t(image.bytesPerLine());
    const bool decoded = DecodeInBands(
        pool, file->mcuRows, file->verticallySubsampled,
        [&](int first, int end, BandRange &claims) {
            return ProgressiveBand(data, *file, *index, first, end, claims).Decode(pixels, stride);
        });
    if (!decoded)
        return std::nullopt;
    return image;
}

} // namespace framework

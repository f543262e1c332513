// SPDX-License-Identifier: MIT

#include "graphics/memory/HugePageImage.h"

#include "graphics/memory/HugePageMapping.h"
#include "graphics/memory/MemoryHeadroom.h"

#include <memory>
#include <new>

namespace framework {
namespace {

// Qt calls this with the mapping's pointer when the last copy sharing the pixels goes; deleting
// the object unmaps them.
void Release(void *mapping)
{
    const std::unique_ptr<HugePageMapping> owned(static_cast<HugePageMapping *>(mapping));
}

} // namespace

std::size_t DecodeWorkingMemory(std::size_t pixelBytes)
{
    // 48,000,000 bytes of pixels (4000 x 3000) give 16,777,216 + 3,000,000 = 19,777,216.
    return (std::size_t(16) << 20) + pixelBytes / 16;
}

bool HasRoomForImage(int width, int height, std::size_t decoderBytes)
{
    const std::size_t bytes = std::size_t(width) * 4 * std::size_t(height);
    // The alignment's 2 MiB counts because HugePageMapping's own check includes it.
    return bytes + DecodeWorkingMemory(bytes) + decoderBytes + HugePageMapping::kAlignment <=
           MemoryHeadroom();
}

QImage HugePageImage(int width, int height, QImage::Format format, std::size_t decoderBytes)
{
    // The stride below is right only for 4-byte pixels, and a negative size would turn huge as
    // std::size_t.
    if (width <= 0 || height <= 0 || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return {};
    const std::size_t stride = std::size_t(width) * 4;
    const std::size_t bytes = stride * std::size_t(height);
    // The second argument is only checked against the headroom, not mapped.
    std::unique_ptr<HugePageMapping> mapping(
        new (std::nothrow) HugePageMapping(bytes, DecodeWorkingMemory(bytes) + decoderBytes));
    if (!mapping || !*mapping)
        return {};
    QImage image(mapping->data(), width, height, qsizetype(stride), format, Release, mapping.get());
    // Until the image is valid the unique_ptr must keep the mapping, or a failed construction
    // would leak it.
    if (!image.isNull())
        mapping.release(); // the image's cleanup has it now
    return image;
}

} // namespace framework

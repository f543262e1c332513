// SPDX-License-Identifier: MIT

#include "graphics/HugePageImage.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace framework {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Keeps the rows' start as aligned as a heap image's.
constexpr std::size_t kHeader = 64;

// The mapping's length travels in its first bytes, so that the image's
// cleanup needs nothing but the mapping.
struct Mapping
{
    std::size_t length;
};

void Unmap(void *start)
{
    ::munmap(start, static_cast<Mapping *>(start)->length);
}

// Maps one huge page more than asked and trims the ends, so that what is
// left starts on a 2 MiB boundary.
void *MapAligned(std::size_t length)
{
    const std::size_t mapped = length + kHugePage;
    void *const start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (first + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > first)
        ::munmap(start, aligned - first);
    const std::size_t tail = mapped - (aligned - first) - length;
    if (tail > 0)
        ::munmap(reinterpret_cast<void *>(aligned + length), tail);
    return reinterpret_cast<void *>(aligned);
}

} // namespace

QImage HugePageImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const std::size_t stride = std::size_t(width) * 4;
    const std::size_t bytes = kHeader + stride * std::size_t(height);
    const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void *const start = MapAligned(length);
    if (!start)
        return {};
    // Refused on kernels without transparent huge pages: the mapping then
    // stays an ordinary one.
    ::madvise(start, length, MADV_HUGEPAGE);
    static_cast<Mapping *>(start)->length = length;
    QImage image(static_cast<uchar *>(start) + kHeader, width, height, qsizetype(stride),
                 QImage::Format_RGB32, Unmap, start);
    if (image.isNull())
        Unmap(start);
    return image;
}

} // namespace framework

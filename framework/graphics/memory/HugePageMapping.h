// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

namespace framework {

// An anonymous mapping of its own, aligned to 2 MiB and offered to the
// kernel for transparent huge pages, so that writing it the first time does
// not take a page fault every 4 KiB. Where huge pages are not offered it is
// an ordinary mapping; where a huge page comes slower than small pages
// would, the rest is in small pages, on one thread from that page on,
// across the threads from the first. Its pages are committed as it is
// made, and read as zero. Unmapped with the object.
class HugePageMapping
{
public:
    // At least `bytes`, in huge pages as far as they fit whole; empty when
    // there is no memory for them and `spare` bytes more (MemoryHeadroom),
    // or the system refuses them. Its pages are written in before it is
    // handed over (MADV_POPULATE_WRITE, where the kernel has it), so that
    // a memory cgroup's charge for them comes now, not while the caller
    // writes them; a large mapping's by the graphics layer's threads
    // (ThreadPool), so make it on the application object's thread.
    explicit HugePageMapping(std::size_t bytes, std::size_t spare = 0) noexcept;
    HugePageMapping(const HugePageMapping &) = delete;
    HugePageMapping &operator=(const HugePageMapping &) = delete;
    ~HugePageMapping();

    // What aligning maps beside the pages for a moment.
    static constexpr std::size_t kAlignment = std::size_t(2) << 20;

    unsigned char *data() const { return start_; }
    explicit operator bool() const { return start_ != nullptr; }

private:
    unsigned char *start_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace framework

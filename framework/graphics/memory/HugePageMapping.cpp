// SPDX-License-Identifier: MIT

#include "graphics/memory/HugePageMapping.h"

#include "graphics/memory/MemoryHeadroom.h"
#include "graphics/memory/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace framework {
namespace {

constexpr std::size_t kHugePage = HugePageMapping::kAlignment;
// What a thread writes in at a time.
constexpr std::size_t kPopulatePiece = 4 * kHugePage;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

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

bool PopulateWrite(unsigned char *from, std::size_t bytes) noexcept
{
    return ::madvise(from, bytes, MADV_POPULATE_WRITE) == 0 || errno == EINVAL;
}

// Longer than this for a huge page, and the 512 small pages in its place
// would have cost less: 0.5 ms is what they take here.
constexpr auto kSlowestHugePage = std::chrono::microseconds(500);

// Writes the pages in a huge page at a time on this thread, and the rest in
// small pages once one is slow. A huge page is quick where the kernel has
// one at hand that was in use a moment ago; one that the host of a virtual
// machine took back after it lay free for two seconds (free page
// reporting) costs 1 to 4 ms, against 0.5 for small pages, and waiting for
// the kernel to gather one can cost as much. Across the threads the small
// pages gain nothing (the host's faults for them contend), and the huge
// pages freed are at hand for the next picture, so the pool's pieces keep
// to huge pages.
bool PopulateOnOneThread(unsigned char *from, std::size_t bytes) noexcept
{
    using Clock = std::chrono::steady_clock;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t step = std::min(kHugePage, bytes - done);
        const Clock::time_point start = Clock::now();
        if (!PopulateWrite(from + done, step))
            return false;
        done += step;
        if (done < bytes && Clock::now() - start > kSlowestHugePage) {
            ::madvise(from + done, bytes - done, MADV_NOHUGEPAGE);
            return PopulateWrite(from + done, bytes - done);
        }
    }
    return true;
}

// Writes the pages in, a large mapping in pieces across the graphics
// layer's threads: the kernel zeroes a fresh page on the thread that
// faults it, and on a virtual machine the host may first have to give the
// memory back, which costs far more than zeroing it (up to 200 ms on one
// thread for 92 MiB here). False where the kernel refuses them; kernels
// before 5.14 know no populating (EINVAL), and the pages are then charged
// as they are written.
bool Populate(unsigned char *start, std::size_t length) noexcept
{
    ThreadPool *const pool = length >= 4 * kPopulatePiece ? ThreadPool::Instance() : nullptr;
    if (!pool || pool->Threads() < 2)
        return PopulateOnOneThread(start, length);
    struct Pieces
    {
        unsigned char *start;
        std::size_t length;
        std::atomic<bool> refused{false};
    } pieces{start, length};
    try {
        pool->Run(int((length + kPopulatePiece - 1) / kPopulatePiece), [p = &pieces](int piece) {
            const std::size_t from = std::size_t(piece) * kPopulatePiece;
            if (!PopulateWrite(p->start + from, std::min(kPopulatePiece, p->length - from)))
                p->refused = true;
        });
    } catch (...) {
        // Nothing of it ran: the task itself throws nothing.
        return PopulateOnOneThread(start, length);
    }
    return !pieces.refused;
}

} // namespace

HugePageMapping::HugePageMapping(std::size_t bytes, std::size_t spare) noexcept
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage - spare)
        return;
    // Whole pages: the kernel gives huge pages only where they fit whole,
    // so a last part of less than 2 MiB stays in small pages.
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t length = (bytes + page - 1) & ~(page - 1);
    // Under a memory cgroup's limit the mapping is made whatever its size,
    // and the OOM killer comes for the process as its pages are charged,
    // even while they are committed below: so the room is checked first,
    // with the huge page that aligning maps for a moment.
    if (length + kHugePage + spare > MemoryHeadroom())
        return;
    void *const start = MapAligned(length);
    if (!start)
        return;
    // Refused on kernels without transparent huge pages: the mapping then
    // stays an ordinary one.
    ::madvise(start, length, MADV_HUGEPAGE);
    if (!Populate(static_cast<unsigned char *>(start), length)) {
        ::munmap(start, length);
        return;
    }
    start_ = static_cast<unsigned char *>(start);
    length_ = length;
}

HugePageMapping::~HugePageMapping()
{
    if (start_)
        ::munmap(start_, length_);
}

} // namespace framework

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

// Writes the pages in on this thread, a huge page at a time, and the rest
// in small pages from the first huge page that comes slower than small
// pages would; `slow` tells whether one did. A huge page is quick where the
// kernel has one at hand that was in use a moment ago; one that the host of
// a virtual machine took back after it lay free for two seconds (free page
// reporting) costs 1 to 4 ms, and waiting for the kernel to gather one can
// cost as much. False where the kernel refuses the pages.
bool PopulateOnOneThread(unsigned char *from, std::size_t bytes, bool &slow) noexcept
{
    using Clock = std::chrono::steady_clock;
    slow = false;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t step = std::min(kHugePage, bytes - done);
        const Clock::time_point start = Clock::now();
        if (!PopulateWrite(from + done, step))
            return false;
        done += step;
        slow = Clock::now() - start > kSlowestHugePage;
        if (slow && done < bytes) {
            ::madvise(from + done, bytes - done, MADV_NOHUGEPAGE);
            return PopulateWrite(from + done, bytes - done);
        }
    }
    return true;
}

// Writes the pages in, a large mapping in pieces across the graphics
// layer's threads: the kernel zeroes a fresh page on the thread that
// faults it. Huge pages that the host must give back contend for it across
// the threads (96 MiB took 55 to 115 ms on 2 to 15 threads, against 10 to
// 40 in small pages and 2 in huge pages at hand), so the first piece,
// written in on this thread, decides for the rest: the kernel hands out
// first the huge pages freed last. False where the kernel refuses them;
// kernels before 5.14 know no populating (EINVAL), and the pages are then
// charged as they are written.
bool Populate(unsigned char *start, std::size_t length) noexcept
{
    bool slow = false;
    ThreadPool *const pool = length >= 4 * kPopulatePiece ? ThreadPool::Instance() : nullptr;
    if (!pool || pool->Threads() < 2)
        return PopulateOnOneThread(start, length, slow);
    if (!PopulateOnOneThread(start, kPopulatePiece, slow))
        return false;
    struct Pieces
    {
        unsigned char *start;
        std::size_t length;
        std::atomic<bool> refused{false};
    } pieces{start + kPopulatePiece, length - kPopulatePiece};
    if (slow)
        ::madvise(pieces.start, pieces.length, MADV_NOHUGEPAGE);
    try {
        pool->Run(
            int((pieces.length + kPopulatePiece - 1) / kPopulatePiece), [p = &pieces](int piece) {
                const std::size_t from = std::size_t(piece) * kPopulatePiece;
                if (!PopulateWrite(p->start + from, std::min(kPopulatePiece, p->length - from)))
                    p->refused = true;
            });
    } catch (...) {
        // Nothing of it ran: the task itself throws nothing.
        return PopulateWrite(pieces.start, pieces.length);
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

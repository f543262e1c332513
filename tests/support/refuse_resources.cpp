// SPDX-License-Identifier: MIT

// Preloaded into a test, or the program, to refuse what a machine short of
// resources refuses: thread creation (as a pids limit does), anonymous
// mappings (as an address-space limit does) and operator new on threads
// other than the one that asked for it (an allocation in a worker's task).
// Each is off until asked for, through the functions below (found with
// dlsym), or from the start through the environment:
//   OVERLAY_REFUSE_THREADS_FROM=N   pthread_create fails from the Nth call
//                                   on, counted from the start
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>

namespace {

std::atomic<long> threadCalls{0};
std::atomic<long> threadsRefusedFrom{0}; // 0: none refused
std::atomic<std::size_t> mappingsRefusedFrom{0};
std::atomic<std::size_t> newRefusedFrom{0};
std::atomic<pthread_t> newAllowedOn{};
std::atomic<long> refused{0};

template <class Function> Function Next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long ThreadsFromEnvironment()
{
    const char *const from = std::getenv("OVERLAY_REFUSE_THREADS_FROM");
    return from ? std::atol(from) : 0;
}

[[gnu::constructor]] void ReadEnvironment()
{
    threadsRefusedFrom = ThreadsFromEnvironment();
}

bool RefuseNew(std::size_t size)
{
    const std::size_t from = newRefusedFrom.load();
    if (from == 0 || size < from || pthread_equal(pthread_self(), newAllowedOn.load()))
        return false;
    ++refused;
    return true;
}

} // namespace

extern "C" {

// pthread_create fails with EAGAIN from the `call`th call after this on;
// 0 lets every call through again.
void overlay_refuse_threads_from(long call)
{
    threadCalls = 0;
    threadsRefusedFrom = call;
}

// Anonymous mappings of at least `bytes` fail with ENOMEM; 0: none.
void overlay_refuse_mappings_from(std::size_t bytes)
{
    mappingsRefusedFrom = bytes;
}

// operator new of at least `bytes` throws std::bad_alloc on every thread
// but the caller's; 0: none.
void overlay_refuse_new_off_thread_from(std::size_t bytes)
{
    newAllowedOn = pthread_self();
    newRefusedFrom = bytes;
}

// How many calls were refused so far.
long overlay_refused()
{
    return refused;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                   void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = Next<Create>("pthread_create");
    const long from = threadsRefusedFrom.load();
    if (from > 0 && ++threadCalls >= from) {
        ++refused;
        return EAGAIN;
    }
    return next(thread, attributes, start, argument);
}

void *mmap(void *address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    using Map = void *(*)(void *, std::size_t, int, int, int, off_t);
    static const auto next = Next<Map>("mmap");
    const std::size_t from = mappingsRefusedFrom.load();
    if (from > 0 && (flags & MAP_ANONYMOUS) && length >= from) {
        ++refused;
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return next(address, length, protection, flags, fd, offset);
}

} // extern "C"

void *operator new(std::size_t size)
{
    using New = void *(*)(std::size_t);
    static const auto next = Next<New>("_Znwm");
    if (RefuseNew(size))
        throw std::bad_alloc();
    return next(size);
}

void *operator new[](std::size_t size)
{
    using New = void *(*)(std::size_t);
    static const auto next = Next<New>("_Znam");
    if (RefuseNew(size))
        throw std::bad_alloc();
    return next(size);
}

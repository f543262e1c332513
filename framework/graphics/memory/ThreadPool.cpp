// SPDX-License-Identifier: MIT

#include "graphics/memory/ThreadPool.h"

#include "graphics/memory/MemoryHeadroom.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <utility>

namespace framework {
namespace {

int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// More threads than this gain nothing on one picture: its bands get thin.
constexpr int kMaxThreads = 32;

// OVERLAY_THREADS, a whole number of at least 1, has the program decode as
// on a machine of that many cores, fewer or more than it has, to measure
// how it scales and to test the decode's splits on any machine; anything
// else leaves it to the cores.
int ThreadsAllowed()
{
    bool number = false;
    const int threads = qEnvironmentVariableIntValue("OVERLAY_THREADS", &number);
    return number && threads >= 1 ? threads : Cores();
}

// Each thread takes address space of its own: its stack, and the heap that
// glibc reserves for a thread's allocations, 64 MiB on 64-bit systems.
// Under an address-space limit the threads take at most a quarter of what
// it leaves, so that the pictures' bitmaps keep the rest.
int WorkersWithinAddressSpace(int wanted)
{
    const std::uint64_t left = AddressSpaceHeadroom();
    std::size_t stack = std::size_t(8) << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    }
    const std::uint64_t each = stack + (std::uint64_t(64) << 20);
    return int(std::min<std::uint64_t>(std::uint64_t(wanted), left / 4 / each));
}

} // namespace

ThreadPool *ThreadPool::Instance()
{
    // The one pool; QPointer forgets it when its parent deletes it.
    static QPointer<ThreadPool> pool;
    QCoreApplication *const application = QCoreApplication::instance();
    if (!pool && application) {
        const int cores = std::min(kMaxThreads, ThreadsAllowed());
        if (cores > 1)
            pool = new ThreadPool(WorkersWithinAddressSpace(cores - 1), application);
    }
    return pool;
}

ThreadPool::ThreadPool(int workers, QObject *parent) : QObject(parent)
{
    workers_.reserve(std::size_t(workers));
    // A pids limit, an address-space limit or the system's thread limit
    // refuses a thread as well as a failing machine: the pool then works
    // with those that started, or the decode with the caller's alone.
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
}

ThreadPool::~ThreadPool()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

int ThreadPool::Threads() const
{
    const int all = int(workers_.size()) + 1;
    return limit_ > 0 ? std::min(limit_, all) : all;
}

void ThreadPool::HandBackFreedMemory()
{
    ::malloc_trim(0);
}

void ThreadPool::LimitThreads(int threads)
{
    const std::lock_guard lock(runs_);
    limit_ = std::max(0, threads);
}

// Takes tasks until none is left; called with mutex_ held. A task's
// exception ends the Run's handing out, and is kept for Run to throw.
void ThreadPool::Take()
{
    while (next_ < count_) {
        const int index = next_++;
        mutex_.unlock();
        std::exception_ptr failure;
        try {
            (*task_)(index);
        } catch (...) {
            failure = std::current_exception();
        }
        mutex_.lock();
        if (failure) {
            if (!failure_)
                failure_ = std::move(failure);
            next_ = count_;
        }
    }
}

void ThreadPool::Run(int count, const std::function<void(int)> &task)
{
    const std::lock_guard run(runs_);
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // The caller takes a task too: a Run of fewer tasks than threads wakes
    // no more of them than it has tasks for, each of which would cost a
    // wake-up and its share of CPU time for nothing.
    seats_ = std::clamp(count, 1, Threads()) - 1;
    busy_ = 0;
    ++generation_;
    const int seats = seats_;
    lock.unlock();
    if (seats == int(workers_.size()))
        wake_.notify_all();
    else
        for (int i = 0; i < seats; ++i)
            wake_.notify_one();
    lock.lock();
    Take();
    finished_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ThreadPool::Work()
{
    unsigned seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        // Beyond the limit, or woken once every task was taken: the Run
        // waits for no thread that took none, so one the system holds back
        // holds up nothing.
        if (seats_ == 0 || next_ >= count_)
            continue;
        --seats_;
        ++busy_;
        Take();
        if (--busy_ == 0)
            finished_.notify_one();
    }
}

} // namespace framework

// SPDX-License-Identifier: MIT

#include "graphics/ThreadPool.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <sched.h>

namespace framework {
namespace {

// Shares the numbered tasks of one job between the calling thread and workers that sleep between
// jobs. Run publishes the job under mutex_ and raises generation_; a woken worker claims one of
// seats_, or waits again if none is left, and then draws indices from next_ through Take, as the
// caller does. Run returns once busy_ reaches zero, so each seat must be claimed and given up even
// when no index remains.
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

} // namespace

ThreadPool *ThreadPool::Instance()
{
    // The one pool; QPointer forgets it when its parent deletes it.
    static QPointer<ThreadPool> pool;
    QCoreApplication *const application = QCoreApplication::instance();
    if (!pool && application) {
        // The caller works too, so 8 cores make 7 workers, and 64 cores, capped at 32, make 31.
        const int cores = std::min(Cores(), kMaxThreads);
        if (cores > 1)
            pool = new ThreadPool(cores - 1, application);
    }
    return pool;
}

ThreadPool::ThreadPool(int workers, QObject *parent) : QObject(parent)
{
    workers_.reserve(std::size_t(workers));
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool()
{
    {
        // Setting stop_ under the mutex keeps a worker from missing the wake-up between testing
        // its condition and falling asleep.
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

void ThreadPool::LimitThreads(int threads)
{
    // Waits for a Run in progress, which reads limit_ when it hands out seats.
    const std::lock_guard lock(runs_);
    limit_ = std::max(0, threads);
}

// Takes tasks until none is left; called with mutex_ held.
void ThreadPool::Take()
{
    while (next_ < count_) {
        // The index is claimed under the lock, so no two threads get the same one; the task itself
        // runs unlocked.
        const int index = next_++;
        mutex_.unlock();
        (*task_)(index);
        mutex_.lock();
    }
}

void ThreadPool::Run(int count, const std::function<void(int)> &task)
{
    const std::lock_guard run(runs_);
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    seats_ = busy_ = Threads() - 1;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    Take();
    // A worker may still be inside the caller's task when the indices run out, so the reference
    // must stay valid until the last one leaves.
    finished_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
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
        if (seats_ == 0)
            continue; // beyond the limit
        --seats_;
        Take();
        if (--busy_ == 0)
            finished_.notify_one();
    }
}

} // namespace framework

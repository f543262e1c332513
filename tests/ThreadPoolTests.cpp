// SPDX-License-Identifier: MIT

// The pool on a machine that refuses threads, and a task that throws: the
// pool works with what it has, and a task's failure is the Run's caller's.
// Run with the preload that refuses threads when asked.
#include "graphics/ThreadPool.h"

#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using framework::ThreadPool;

// pthread_create refused from the `call`th call on while it lives.
class RefusedThreads
{
public:
    explicit RefusedThreads(long call) : refuse_(Refuse()) { refuse_(call); }
    RefusedThreads(const RefusedThreads &) = delete;
    RefusedThreads &operator=(const RefusedThreads &) = delete;
    ~RefusedThreads() { refuse_(0); }

private:
    using Function = void (*)(long);
    static Function Refuse()
    {
        const auto refuse =
            reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, "overlay_refuse_threads_from"));
        if (!refuse)
            throw std::runtime_error("the preload is not loaded");
        return refuse;
    }
    Function refuse_;
};

// Runs `count` tasks; the threads they ran on.
std::set<std::thread::id> RunAll(ThreadPool &pool, int count)
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    pool.Run(count, [&](int) {
        ++done;
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(done, count);
    return threads;
}

TEST(ThreadPool, KeepsTheThreadsTheSystemStartedAndRunsOnThem)
{
    struct Case
    {
        long refusedFrom;
        int threads; // the caller's included
    };
    for (const Case c : {Case{4, 4}, Case{1, 1}}) {
        std::optional<ThreadPool> pool;
        {
            const RefusedThreads refused(c.refusedFrom);
            pool.emplace(7, nullptr);
        }
        EXPECT_EQ(pool->Threads(), c.threads);
        EXPECT_LE(RunAll(*pool, 200).size(), std::size_t(c.threads));
    }
}

TEST(ThreadPool, ThrowsATasksExceptionOnceAllHaveLeftAndRunsTheNext)
{
    ThreadPool pool(3, nullptr);
    // The caller's task waits for another thread's, which throws.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    EXPECT_THROW(pool.Run(8,
                          [&](int) {
                              ++running;
                              ++started;
                              const bool onCaller = std::this_thread::get_id() == caller;
                              while (onCaller && started < 2)
                                  std::this_thread::yield();
                              --running;
                              if (!onCaller)
                                  throw std::bad_alloc();
                          }),
                 std::bad_alloc);
    EXPECT_EQ(running, 0) << "Run returned while a task ran";
    EXPECT_EQ(RunAll(pool, 50).size() > 0, true);
    // The caller's own task's exception, too.
    EXPECT_THROW(pool.Run(4, [](int) { throw std::length_error("task"); }), std::length_error);
    EXPECT_FALSE(RunAll(pool, 50).empty());
}

// What bench/run launches the program with to measure it on fewer cores.
TEST(ThreadPool, TakesNoMoreThreadsThanOverlayThreadsSays)
{
    const int cores = [] {
        qunsetenv("OVERLAY_THREADS");
        delete ThreadPool::Instance();
        ThreadPool *const pool = ThreadPool::Instance();
        return pool ? pool->Threads() : 1;
    }();
    if (cores < 3)
        GTEST_SKIP() << "fewer than three cores";
    struct Case
    {
        const char *value;
        int threads; // 1: no pool at all, as on one core
    };
    for (const Case c : {Case{"2", 2}, Case{"1", 1}, Case{"0", cores}, Case{"-3", cores},
                         Case{"two", cores}, Case{"1000", cores}}) {
        qputenv("OVERLAY_THREADS", c.value);
        delete ThreadPool::Instance(); // made again, reading it, by the next call
        ThreadPool *const pool = ThreadPool::Instance();
        EXPECT_EQ(pool ? pool->Threads() : 1, c.threads) << c.value;
        if (c.threads == 1) {
            EXPECT_EQ(pool, nullptr) << c.value;
        }
    }
    qunsetenv("OVERLAY_THREADS");
    delete ThreadPool::Instance();
}

} // namespace

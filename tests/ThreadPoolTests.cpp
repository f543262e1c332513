// SPDX-License-Identifier: MIT

// The pool on a machine that refuses threads, and a task that throws: the
// pool works with what it has, and a task's failure is the Run's caller's.
// Run with the preload that refuses threads when asked.
#include "graphics/memory/ThreadPool.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

QStringList Tasks()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Whether the thread is in a tracing stop ("t" in its stat).
bool Stopped(const QString &thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "t";
}

// One of the pool's threads held back, as a loaded machine holds a thread
// back from waking: a child process stops it as a tracer would, until the
// child ends.
class HeldBack
{
public:
    explicit HeldBack(const QString &thread)
    {
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const pid_t tid = thread.toInt();
        tracer_ = ::fork();
        if (tracer_ == 0) {
            const char held = ::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0 &&
                                      ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0
                                  ? 'y'
                                  : 'n';
            static_cast<void>(::write(ready[1], &held, 1));
            for (;;)
                ::pause();
        }
        char held = 'n';
        if (tracer_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y')
            for (int i = 0; i < 500 && !held_;
                 ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
                held_ = Stopped(thread);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    HeldBack(const HeldBack &) = delete;
    HeldBack &operator=(const HeldBack &) = delete;
    // The tracer's end lets the thread go on.
    ~HeldBack() { Release(); }
    void Release()
    {
        if (tracer_ > 0) {
            ::kill(tracer_, SIGKILL);
            ::waitpid(tracer_, nullptr, 0);
            tracer_ = 0;
        }
    }
    bool Held() const { return held_; }

private:
    pid_t tracer_ = 0;
    bool held_ = false;
};

// On a loaded machine the system may leave a woken thread waiting for a
// core for many milliseconds: a Run whose tasks the others have done must
// not wait for it.
TEST(ThreadPool, ARunWaitsForNoThreadThatTookNoTask)
{
    const QStringList before = Tasks();
    ThreadPool pool(2, nullptr);
    ASSERT_EQ(pool.Threads(), 3);
    RunAll(pool, 20); // both have started and wait
    QStringList workers = Tasks();
    for (const QString &thread : before)
        workers.removeAll(thread);
    ASSERT_EQ(workers.size(), 2);
    HeldBack held(workers.front());
    if (!held.Held())
        GTEST_SKIP() << "no tracer may stop a thread here";
    std::future<std::size_t> run =
        std::async(std::launch::async, [&] { return RunAll(pool, 50).size(); });
    const bool returned = run.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.Release();
    EXPECT_TRUE(returned) << "the Run waited for the thread held back";
    EXPECT_GE(run.get(), 1u);
    EXPECT_FALSE(RunAll(pool, 50).empty()) << "the pool after it";
}

// A thread's state letter in its stat ("S": waiting) and its voluntary
// context switches, one more each time it waits again.
QByteArray State(const QString &thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1);
}

long long Waits(const QString &thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLongLong();
    return -1;
}

// The workers' waits, once every one of them waits.
std::map<QString, long long> WaitsOnceAllWait(const QStringList &workers)
{
    for (int i = 0; i < 500; ++i) {
        if (std::all_of(workers.begin(), workers.end(),
                        [](const QString &t) { return State(t) == "S"; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::map<QString, long long> waits;
    for (const QString &thread : workers)
        waits[thread] = Waits(thread);
    return waits;
}

// Each thread woken costs a wake-up and CPU time, which a small picture's
// decode in bands shows: a Run wakes no more threads than it has tasks for
// beside the caller's.
TEST(ThreadPool, WakesNoMoreThreadsThanItHasTasksFor)
{
    const QStringList before = Tasks();
    ThreadPool pool(6, nullptr);
    ASSERT_EQ(pool.Threads(), 7);
    RunAll(pool, 100);
    QStringList workers = Tasks();
    for (const QString &thread : before)
        workers.removeAll(thread);
    ASSERT_EQ(workers.size(), 6);
    for (const int tasks : {1, 3, 7}) {
        const std::map<QString, long long> waited = WaitsOnceAllWait(workers);
        RunAll(pool, tasks);
        const std::map<QString, long long> after = WaitsOnceAllWait(workers);
        int woken = 0;
        for (const auto &[thread, waits] : waited)
            woken += after.at(thread) != waits;
        EXPECT_EQ(woken, tasks - 1) << tasks << " tasks";
    }
}

// What bench/run launches the program with to measure it on fewer cores.
TEST(ThreadPool, TakesAsManyThreadsAsOverlayThreadsSays)
{
    const int cores = [] {
        qunsetenv("OVERLAY_THREADS");
        delete ThreadPool::Instance();
        ThreadPool *const pool = ThreadPool::Instance();
        return pool ? pool->Threads() : 1;
    }();
    struct Case
    {
        const char *value;
        int threads; // 1: no pool at all, as on one core
    };
    // More than the machine has too, as the decode's tests ask on a machine
    // of two cores; never more than the pool's most.
    for (const Case c : {Case{"2", 2}, Case{"1", 1}, Case{"5", 5}, Case{"0", cores},
                         Case{"-3", cores}, Case{"two", cores}, Case{"1000", 32}}) {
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

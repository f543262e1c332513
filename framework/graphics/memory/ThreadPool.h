// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace framework {

// The graphics layer's threads for splitting one decode across the cores.
// Made when a decode first asks for it, as a child of the application
// object, so its threads are joined when the application object goes,
// before anything Qt holds is torn down. Between decodes its threads wait,
// idle; none of their work outlives the Run that gave it.
class ThreadPool : public QObject
{
public:
    // The pool, made on the first call; null where there is no application
    // object or the machine has a single core. As many threads as cores,
    // the caller's included, or as OVERLAY_THREADS says where it says
    // fewer. Call on the application object's thread.
    static ThreadPool *Instance();

    // Starts as many of `workers` threads as the system lets it, and
    // keeps those; a thread the system refuses is not tried again. The
    // program's decodes use Instance().
    ThreadPool(int workers, QObject *parent);

    // Runs task(0) ... task(count - 1) on the pool's threads and the calling
    // one, and returns once all have returned. It wakes no more threads
    // than it has tasks for beside the caller's. A thread that wakes only
    // once every task is taken stays out of the Run, which does not wait
    // for it. Where a task throws, the tasks not yet begun are left out,
    // and the first exception thrown is thrown again here once every
    // thread has left the Run; the pool stays ready for the next one.
    void Run(int count, const std::function<void(int)> &task);

    // How many threads Run uses, the caller's included: one alone where the
    // system started none of the pool's own.
    int Threads() const;

    // Hands back to the system the memory the threads have freed. glibc
    // gives each thread that allocates an arena of its own and keeps what
    // is freed there for that arena's next use, so what a decode's bands
    // took would otherwise stay resident, and grow as the bands fall to
    // other threads from press to press. Costs a pass over the free lists,
    // well under a millisecond; call once a decode is done.
    static void HandBackFreedMemory();

    // Hands the freed memory back as it goes, however the decode that
    // holds it ends.
    struct HandingBackFreedMemory
    {
        HandingBackFreedMemory() = default;
        HandingBackFreedMemory(const HandingBackFreedMemory &) = delete;
        HandingBackFreedMemory &operator=(const HandingBackFreedMemory &) = delete;
        ~HandingBackFreedMemory() { HandBackFreedMemory(); }
    };

    // Uses at most this many of the threads (at least one: the caller's),
    // for measuring how the decode scales; 0 uses them all.
    void LimitThreads(int threads);

    ~ThreadPool() override;

private:
    void Work();
    void Take();

    std::mutex runs_; // one Run at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(int)> *task_ = nullptr;
    std::exception_ptr failure_; // the first a task of this Run threw
    int count_ = 0;
    int next_ = 0;
    int seats_ = 0; // of workers yet to join this Run
    int busy_ = 0;  // of workers in it
    int limit_ = 0;
    unsigned generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace framework

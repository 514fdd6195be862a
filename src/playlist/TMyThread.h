#pragma once
// The duration-scan thread. It only paces the work: each step it hands to the main thread and waits
// until the main thread has run it, so every read and write of the playlist and the gauge stays on
// the main thread. Only an optional measuring function runs on the scan thread itself, before each
// step, so that slow file reads need not block the main thread.
//
// Sequence: Begin (main) returns n; then n times: ScanIndex += 1, Measure(ScanIndex) (scan thread),
// Step(ScanIndex) (main); finally End (main). Nothing else runs: the thread takes no stop request,
// a scan always completes.
//
// Threads: the scan thread, started by the constructor at idle priority, and the main thread, which
// runs what the scan thread posts through the IMainThreadPoster, or, while the destructor waits,
// runs it directly.
// Lock: Shared::Mutex guards Shared's Pending, Requested, Completed,
// EndRan and Ended; taken by the scan
// thread to hand over work and by the main thread to take it and to report it done. Never held while
// a callback runs, so callbacks may take any lock of their own.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/MainThreadNotifier.h"

namespace kelvaton {

struct TimeScanSteps {
    std::function<int()> Begin;                 // main thread, once, first: the number of steps n
    std::function<void(int scanIndex)> Measure; // optional; scan thread, before each Step; must not throw
    std::function<void(int scanIndex)> Step;    // main thread, for ScanIndex 0 ... n - 1
    std::function<void()> End;                  // main thread, once, last
};

class TMyThread {
public:
    // Main thread. Starts the scan thread at once, at idle priority (nice 19).
    TMyThread(IMainThreadPoster& poster, TimeScanSteps callbacks);

    // Main thread. Waits until the scan has completed, running its pending main-thread work itself
    // meanwhile (whatever the poster delivers later finds nothing to do). Exceptions of the callbacks
    // are dropped here. Blocks for the rest of the scan.
    ~TMyThread();

    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // Any thread: the row being processed (-1 before the first step).
    int ScanIndex() const { return FScanIndex.load(); }

    // Any thread: true once End has run; on the main thread right after End returned.
    bool Finished() const;

private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::function<void()> Pending; // main-thread work handed over and not yet taken
        unsigned long Requested = 0;   // pieces of main-thread work handed over so far
        unsigned long Completed = 0;   // ... and completed (run, or ended by an exception)
        bool EndRan = false;           // End has run (on the main thread)
        bool Ended = false;            // the thread function has returned
    };

    // Main thread: runs the pending work, if any; rethrows what it threw.
    static void RunPending(const std::shared_ptr<Shared>& shared);
    // Scan thread: hands fn to the main thread and waits until it has run.
    void RunOnMain(std::function<void()> fn);
    void Run();

    IMainThreadPoster& Poster;
    TimeScanSteps Callbacks;
    std::shared_ptr<Shared> State;
    std::atomic<int> FScanIndex{-1};
    std::thread Thread; // last member: started when everything else exists
};

} // namespace kelvaton

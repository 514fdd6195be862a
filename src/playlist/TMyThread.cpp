#include "playlist/TMyThread.h"

#include "platform/ThreadName.h"

#include <sys/resource.h>
#include <unistd.h>

namespace kelvaton {

TMyThread::TMyThread(IMainThreadPoster& poster, TimeScanSteps callbacks)
    : Poster(poster), Callbacks(std::move(callbacks)), State(std::make_shared<Shared>()),
      Thread([this] { Run(); }) {}

TMyThread::~TMyThread() {
    {
        std::unique_lock lock(State->Mutex);
        while (!State->Ended) {
            if (State->Pending) {
                auto fn = std::move(State->Pending);
                State->Pending = nullptr;
                lock.unlock();
                try {
                    fn();
                } catch (...) {
                    // A destructor cannot report it; the scan goes on with the next step.
                }
                lock.lock();
                ++State->Completed;
                State->Changed.notify_all();
            } else {
                State->Changed.wait(lock);
            }
        }
    }
    Thread.join();
}

bool TMyThread::Finished() const {
    std::lock_guard lock(State->Mutex);
    return State->EndRan || State->Ended;
}

void TMyThread::RunPending(const std::shared_ptr<Shared>& shared) {
    std::function<void()> fn;
    {
        std::lock_guard lock(shared->Mutex);
        if (!shared->Pending)
            return; // already run by the destructor
        fn = std::move(shared->Pending);
        shared->Pending = nullptr;
    }
    // Report completion even when fn throws, so the scan thread never waits forever.
    struct Done {
        Shared& S;
        ~Done() {
            std::lock_guard lock(S.Mutex);
            ++S.Completed;
            S.Changed.notify_all();
        }
    } done{*shared};
    fn();
}

void TMyThread::RunOnMain(std::function<void()> fn) {
    unsigned long ticket;
    {
        std::lock_guard lock(State->Mutex);
        State->Pending = std::move(fn);
        ticket = ++State->Requested;
        State->Changed.notify_all(); // a waiting destructor runs it
    }
    Poster.Post([shared = State] { RunPending(shared); });
    std::unique_lock lock(State->Mutex);
    State->Changed.wait(lock, [&] { return State->Completed >= ticket; });
}

void TMyThread::Run() {
    NameThisThread("length-scan");
    // Idle priority: the scan must not take time from playback or the user interface. Linux's
    // lowest nice value rather than SCHED_IDLE, which could starve the measuring (and the
    // discoverer's threads, which inherit it) into time-outs on a busy machine. Where the system
    // refuses, the thread simply runs at normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);

    int n = 0;
    RunOnMain([&] { n = Callbacks.Begin ? Callbacks.Begin() : 0; });
    for (int i = 0; i < n; ++i) {
        const int index = ++FScanIndex;
        if (Callbacks.Measure) {
            try {
                Callbacks.Measure(index);
            } catch (...) {
                // The step measures on the main thread instead.
            }
        }
        RunOnMain([&] {
            if (Callbacks.Step)
                Callbacks.Step(index);
        });
    }
    RunOnMain([&] {
        // Marked even when End throws: the scan is over either way.
        struct Mark {
            Shared& S;
            ~Mark() {
                std::lock_guard lock(S.Mutex);
                S.EndRan = true;
            }
        } mark{*State};
        if (Callbacks.End)
            Callbacks.End();
    });
    std::lock_guard lock(State->Mutex);
    State->Ended = true;
    State->Changed.notify_all();
}

} // namespace kelvaton

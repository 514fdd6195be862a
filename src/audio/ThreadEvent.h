#pragma once
// A signal between the player's and the output's threads: set / reset / wait, auto-reset (a wait
// consumes the signal) or manual-reset (stays set until Reset).
//
// Threads: any. Lock: Mutex guards Signalled; a leaf lock, never held while anything else runs.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelvaton {

class ThreadEvent {
public:
    explicit ThreadEvent(bool manualReset, bool initiallySet = false)
        : ManualReset(manualReset), Signalled(initiallySet) {}

    void Set() {
        {
            std::lock_guard lock(Mutex);
            Signalled = true;
        }
        if (ManualReset)
            Changed.notify_all();
        else
            Changed.notify_one();
    }
    void Reset() {
        std::lock_guard lock(Mutex);
        Signalled = false;
    }
    bool IsSet() const {
        std::lock_guard lock(Mutex);
        return Signalled;
    }
    // Blocks until set; an auto-reset event is reset again by the wait.
    void Wait() {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [&] { return Signalled; });
        if (!ManualReset)
            Signalled = false;
    }
    // False on timeout.
    template <class Rep, class Period> bool WaitFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(Mutex);
        if (!Changed.wait_for(lock, timeout, [&] { return Signalled; }))
            return false;
        if (!ManualReset)
            Signalled = false;
        return true;
    }

private:
    const bool ManualReset;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Signalled;
};

// Asks for a real-time priority for the calling thread (the stream threads: the player's notify
// thread, the output's render and clock threads). Where the system refuses, the thread keeps its
// normal priority; that is never an error.
void RaiseStreamThreadPriority();

} // namespace kelvaton

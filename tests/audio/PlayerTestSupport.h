#pragma once
// Fixtures for the player, output and chain tests: the main-thread poster of tests/support, and a
// sink stage that records what reaches it and lets the test wait for it.

#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/MainThreadNotifier.h"
#include "audio/TestStages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kelvaton::test {

using namespace std::chrono_literals;

// The frames of the blocks in the log.
inline std::size_t FramesOf(const std::vector<NotifyPtr>& log) {
    std::size_t n = 0;
    for (const auto& op : log)
        if (const auto* b = op->As<TOWSuppliedBufferOperation>())
            n += b->Buffer().SampleCount();
    return n;
}

// Notifications as a stage heard them, safe to read from any thread while the stream runs.
class NotificationLog {
public:
    void Add(const NotifyPtr& n) {
        {
            std::lock_guard lock(Mutex);
            Items.push_back(n);
        }
        Changed.notify_all();
    }
    std::vector<NotifyPtr> Log() const {
        std::lock_guard lock(Mutex);
        return Items;
    }
    template <class T> std::size_t Count() const {
        std::lock_guard lock(Mutex);
        return CountOf<T>(Items);
    }
    // Waits until pred(log) holds.
    bool WaitFor(const std::function<bool(const std::vector<NotifyPtr>&)>& pred,
                 std::chrono::milliseconds timeout = 20s) const {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, timeout, [&] { return pred(Items); });
    }
    template <class T> bool WaitCount(std::size_t n, std::chrono::milliseconds timeout = 20s) const {
        return WaitFor([n](const std::vector<NotifyPtr>& log) { return CountOf<T>(log) >= n; }, timeout);
    }
    void Clear() {
        std::lock_guard lock(Mutex);
        Items.clear();
    }

private:
    mutable std::mutex Mutex; // guards Items; a leaf, taken inside the stage lock by the handlers
    mutable std::condition_variable Changed;
    std::vector<NotifyPtr> Items;
};

// Ends a test stage: forgets its callback (it may capture a test's locals) under the stage lock, so
// a stream thread is not inside it, then disconnects the stage's pins.
inline void EndTestStage(TALStage& stage, std::function<void(const NotifyPtr&)>& callback) {
    {
        auto lock = stage.Lock();
        callback = nullptr;
    }
    stage.DisconnectAll();
}

// Records every notification with the thread-safe waits the tests need. Optionally claims pump
// requests (so the source becomes paced by it).
class RecordingSink : public TALStage, public NotificationLog {
public:
    RecordingSink() : In(*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }) {}
    ~RecordingSink() override { EndTestStage(*this, OnReceive); }

    TALOWAudioSinkPin In;
    bool ClaimPumpRequests = false;                  // set before streaming
    bool ClaimTellsTaken = false;                    // the claim says its ticks tell what they took
    std::function<void(const NotifyPtr&)> OnReceive; // runs in the handler, stage lock held

    std::size_t Frames() const { return FramesOf(Log()); }

private:
    void Receive(const NotifyPtr& n) {
        if (ClaimPumpRequests)
            if (const auto* request = n->As<TOWPumpRequestOperation>())
                request->Claim(*this, 0, ClaimTellsTaken);
        Add(n);
        if (OnReceive)
            OnReceive(n);
    }
};

// A source the test drives: Out sends what the test gives it; notifications coming up from the
// sinks are logged, and OnUpstream (stage lock held) may answer them, e.g. a block per pacing tick.
class PushSource : public TALStage {
public:
    PushSource() : Out(*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }) {}
    ~PushSource() override { EndTestStage(*this, OnUpstream); }
    TALOWAudioSourcePin Out;
    std::function<void(const NotifyPtr&)> OnUpstream; // assign before streaming
    NotificationLog Upstream;

private:
    void Receive(const NotifyPtr& n) {
        Upstream.Add(n);
        if (OnUpstream)
            OnUpstream(n);
    }
};

// Index of the first notification of class T at or after `from`; log.size() when none.
template <class T> std::size_t IndexOf(const std::vector<NotifyPtr>& log, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i]->Is<T>())
            return i;
    return log.size();
}

} // namespace kelvaton::test

#pragma once
// Fixtures for the player, output and chain tests: the main-thread poster of tests/support, and a
// sink stage that records what reaches it and lets the test wait for it.

#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/MainThreadNotifier.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kelvaton::test {

using namespace std::chrono_literals;

// Records every notification with the thread-safe waits the tests need. Optionally claims pump
// requests (so the source becomes paced by it).
class RecordingSink : public TALStage {
public:
    RecordingSink() : In(*this, [this](const TOWNotifyPtr& n) { Receive(n); }) {}
    ~RecordingSink() override {
        {
            TALStageLock lock(*this);
            OnReceive = nullptr;
        }
        DisconnectAll();
    }

    TALOWAudioSinkPin In;
    bool ClaimPumpRequests = false;                     // set before streaming
    std::function<void(const TOWNotifyPtr&)> OnReceive; // runs in the handler, stage lock held

    std::vector<TOWNotifyPtr> Log() const {
        std::lock_guard lock(Mutex);
        return Items;
    }
    template <class T> std::size_t Count() const {
        std::lock_guard lock(Mutex);
        std::size_t n = 0;
        for (const auto& op : Items)
            n += op->Is<T>() ? 1 : 0;
        return n;
    }
    std::size_t Frames() const {
        std::lock_guard lock(Mutex);
        std::size_t n = 0;
        for (const auto& op : Items)
            if (const auto* b = op->As<TOWSuppliedBufferOperation>())
                n += b->Buffer().SampleCount();
        return n;
    }
    // Waits until pred(log) holds.
    bool WaitFor(const std::function<bool(const std::vector<TOWNotifyPtr>&)>& pred,
                 std::chrono::milliseconds timeout = 20s) const {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, timeout, [&] { return pred(Items); });
    }
    template <class T> bool WaitCount(std::size_t n, std::chrono::milliseconds timeout = 20s) const {
        return WaitFor(
            [n](const std::vector<TOWNotifyPtr>& log) {
                std::size_t c = 0;
                for (const auto& op : log)
                    c += op->Is<T>() ? 1 : 0;
                return c >= n;
            },
            timeout);
    }
    void Clear() {
        std::lock_guard lock(Mutex);
        Items.clear();
    }

private:
    void Receive(const TOWNotifyPtr& n) {
        if (ClaimPumpRequests)
            if (const auto* request = n->As<TOWPumpRequestOperation>())
                request->Claim(*this, 0);
        {
            std::lock_guard lock(Mutex);
            Items.push_back(n);
        }
        Changed.notify_all();
        if (OnReceive)
            OnReceive(n);
    }

    mutable std::mutex Mutex; // guards Items; a leaf, taken inside the stage lock by the handler
    mutable std::condition_variable Changed;
    std::vector<TOWNotifyPtr> Items;
};

// A source the test drives: Out sends what the test gives it; notifications coming up from the
// sinks are counted, and OnUpstream (stage lock held) may answer them, e.g. a block per pacing tick.
class PushSource : public TALStage {
public:
    PushSource() : Out(*this, [this](const TOWNotifyPtr& n) { Upstream(n); }) {}
    ~PushSource() override {
        {
            TALStageLock lock(*this);
            OnUpstream = nullptr;
        }
        DisconnectAll();
    }
    TALOWAudioSourcePin Out;
    std::function<void(const TOWNotifyPtr&)> OnUpstream; // assign before streaming

    template <class T> std::size_t UpstreamCount() const {
        std::lock_guard lock(Mutex);
        std::size_t n = 0;
        for (const auto& op : Items)
            n += op->Is<T>() ? 1 : 0;
        return n;
    }

private:
    void Upstream(const TOWNotifyPtr& n) {
        {
            std::lock_guard lock(Mutex);
            Items.push_back(n);
        }
        if (OnUpstream)
            OnUpstream(n);
    }
    mutable std::mutex Mutex; // guards Items; leaf
    std::vector<TOWNotifyPtr> Items;
};

// Index of the first notification of class T at or after `from`; log.size() when none.
template <class T> std::size_t IndexOf(const std::vector<TOWNotifyPtr>& log, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i]->Is<T>())
            return i;
    return log.size();
}

} // namespace kelvaton::test

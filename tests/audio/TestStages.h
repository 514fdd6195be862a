#pragma once
// Small real stages for the stream tests: a source that sends what a test gives it, and a sink
// that records what reaches it (optionally doing something inside its handler).

#include "audio/ALPins.h"
#include "audio/ALStage.h"

#include <functional>
#include <vector>

namespace kelvaton::test {

// How many notifications of class T the log holds.
template <class T> std::size_t CountOf(const std::vector<NotifyPtr>& log) {
    std::size_t n = 0;
    for (const auto& op : log)
        n += op->Is<T>() ? 1 : 0;
    return n;
}

class SourceStage : public TALStage {
public:
    SourceStage()
        : Out(*this, [this](const TALStageLock& lock, const NotifyPtr& n) {
              Upstream.push_back(n);
              UpstreamHolders.push_back(&lock.Stage());
          }) {}
    ~SourceStage() override { DisconnectAll(); }

    TALOWAudioSourcePin Out;
    std::vector<NotifyPtr> Upstream;              // guarded by the stage lock (the upstream handler holds it)
    std::vector<const TALStage*> UpstreamHolders; // whose lock holder each upstream handler was given

    std::vector<NotifyPtr> UpstreamSnapshot() const {
        auto lock = Lock();
        return Upstream;
    }
};

class SinkStage : public TALStage {
public:
    SinkStage()
        : In(*this, [this](const TALStageLock& lock, const NotifyPtr& n) {
              Holders.push_back(&lock.Stage());
              Receive(n);
          }) {}
    ~SinkStage() override {
        OnReceive = nullptr; // it may capture a test's locals, gone by now
        DisconnectAll();
    }

    TALOWAudioSinkPin In;
    std::vector<const TALStage*> Holders; // whose lock holder each handler was given (stage lock)
    // Runs inside the handler, stage lock held, after n was recorded.
    std::function<void(const NotifyPtr&)> OnReceive;

    std::vector<NotifyPtr> Received() const {
        auto lock = Lock();
        return Log;
    }
    template <class T> std::size_t Count() const {
        auto lock = Lock();
        return CountOf<T>(Log);
    }
    void Clear() {
        auto lock = Lock();
        Log.clear();
    }

private:
    void Receive(const NotifyPtr& n) {
        Log.push_back(n);
        if (OnReceive)
            OnReceive(n);
    }
    std::vector<NotifyPtr> Log; // guarded by the stage lock
};

// A stereo 16-bit 44100 Hz block whose sample (frame f, channel c) is f * 10 + c.
inline TALAudioBuffer CountingBlock(std::uint32_t frames, std::uint32_t rate = 44100) {
    TALAudioBuffer b(rate, 3, frames, 2, 16);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < 2; ++c)
            b.WriteSample(f, c, static_cast<std::int64_t>(f * 10 + c));
    return b;
}

} // namespace kelvaton::test

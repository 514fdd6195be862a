// Several threads drive shared stages at once while another thread changes settings and the graph.
// Run under the ThreadSanitizer build as well: it must report nothing and nothing may deadlock.

#include "TestStages.h"
#include "WindowMixer.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALCommonFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace kelvaton::test {
namespace {

constexpr std::uint32_t Frames = 64;
constexpr int BlocksPerSource = 1500;

// Frame f of block k holds k on the left and -k on the right.
TALAudioBuffer NumberedBlock(int k) {
    TALAudioBuffer b(44100, 3, Frames, 2, 16);
    auto* p = reinterpret_cast<std::int16_t*>(b.WritePointer());
    for (std::uint32_t f = 0; f < Frames; ++f) {
        p[2 * f] = static_cast<std::int16_t>(k);
        p[2 * f + 1] = static_cast<std::int16_t>(-k);
    }
    return b;
}

// Adds a setting-dependent offset to the left channel, in place (copy on write).
class OffsetFilter : public TALCommonFilter {
public:
    ~OffsetFilter() override { DisconnectAll(); }
    void SetOffset(int v) {
        auto lock = Lock();
        Offset = v;
    }

protected:
    void ProcessBlock(const TALStageLock&, TALAudioBuffer& in, TALAudioBuffer& out, bool&, bool) override {
        auto* p = reinterpret_cast<std::int16_t*>(in.ModifyPointer());
        for (std::uint32_t f = 0; f < in.SampleCount(); ++f)
            p[2 * f] = static_cast<std::int16_t>(p[2 * f] + Offset);
        out = in;
    }

private:
    int Offset = 0; // stage lock
};

// Checks, inside its handler, that blocks come in order and that a start precedes blocks after
// every (re)connection; scales its own copy of every block to prove isolation from its neighbours.
class CheckingSink : public TALStage {
public:
    explicit CheckingSink(bool writes)
        : Writes(writes), In(*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }) {}
    ~CheckingSink() override { DisconnectAll(); }

    int Blocks() const {
        auto lock = Lock();
        return BlockCount;
    }
    int Errors() const {
        auto lock = Lock();
        return ErrorCount;
    }

    const bool Writes;
    TALOWAudioSinkPin In;

private:
    void Receive(const NotifyPtr& n) {
        if (n->Is<TOWStartOperation>()) {
            Started = true;
            return;
        }
        if (n->Is<TOWStopOperation>()) {
            Started = false;
            Last = -1;
            return;
        }
        const auto* supplied = n->As<TOWSuppliedBufferOperation>();
        if (!supplied)
            return;
        TALAudioBuffer b = supplied->Buffer();
        const int k = static_cast<int>(-b.ReadSample(Frames - 1, 1));
        if (!Started || k <= Last)
            ++ErrorCount;
        Last = k;
        ++BlockCount;
        if (Writes)
            b.Scale(-1.0);
    }

    bool Started = false; // stage lock
    int Last = -1;
    int BlockCount = 0;
    int ErrorCount = 0;
};

TEST(StreamThreads, SendersSettersAndGraphChangesRunTogether) {
    SourceStage s1, s2;
    OffsetFilter filter;
    CheckingSink steady(false), writer(true), late(false), viaFilter(false), pacer(false);
    s1.Out.Connect(filter.InputPin());
    s1.Out.Connect(steady.In);
    s1.Out.Connect(writer.In);
    s2.Out.Connect(viaFilter.In); // moved to the filter below, while streaming
    filter.OutputPin().Connect(pacer.In);

    std::atomic<bool> s1Started{false}, done{false};
    std::atomic<int> sendersLeft{2};
    std::atomic<int> ticksSent{0};
    auto sender = [&](SourceStage& s, std::atomic<bool>* started) {
        s.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 100.0));
        if (started)
            *started = true;
        for (int k = 0; k < BlocksPerSource; ++k) {
            s.Out.SendBlock(NumberedBlock(k));
            if (k == 10)
                s.Out.Notify(MakeNotify<TOWSLResumeOperation>());
        }
        --sendersLeft;
    };
    std::thread t1(sender, std::ref(s1), &s1Started);
    std::thread t2(sender, std::ref(s2), nullptr);
    // The pacer's own clock: ticks upstream while holding its own lock, against the stream order.
    std::thread clock([&] {
        while (!done) {
            auto lock = pacer.Lock();
            pacer.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&pacer));
            ++ticksSent;
        }
    });

    while (!s1Started)
        std::this_thread::yield();
    // Keep changing things for as long as the senders run.
    for (int round = 0; round < 200 || sendersLeft > 0; ++round) {
        filter.SetEnabled(round % 2 == 0);
        filter.SetOffset(round % 7);
        if (round % 3 == 0)
            s1.Out.Connect(late.In);
        else if (round % 3 == 2)
            late.In.Disconnect();
        if (round == 100)
            filter.OutputPin().Connect(viaFilter.In);
        std::this_thread::yield();
    }
    t1.join();
    t2.join();
    done = true;
    clock.join();

    EXPECT_EQ(steady.Blocks(), BlocksPerSource);
    EXPECT_EQ(writer.Blocks(), BlocksPerSource);
    EXPECT_EQ(pacer.Blocks(), BlocksPerSource);
    for (const CheckingSink* s : {&steady, &writer, &late, &viaFilter, &pacer})
        EXPECT_EQ(s->Errors(), 0);
    // Every tick reached the first source, at once or through the filter's mailbox.
    std::size_t ticks = 0;
    for (const auto& n : s1.UpstreamSnapshot())
        ticks += n->Is<TOWMasterPumpOperation>() ? 1 : 0;
    EXPECT_EQ(ticks, static_cast<std::size_t>(ticksSent.load()));
}

// The mixer on its real clock while a player thread feeds it, the main thread changes its settings,
// and finally the mixer is destroyed with its clock running.
TEST(StreamThreads, MixerWithClockPlayerThreadAndSettings) {
    SourceStage player;
    CheckingSink out(true);
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> playerDone{false};
    {
        TALAudioMixer mix;
        ConnectAsTheWindow(mix, player.Out, out.In);
        std::thread feeder([&] {
            player.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(48000, 3, 2, 16), 0, 100.0));
            for (int k = 0; k < 300; ++k)
                player.Out.SendBlock(NumberedBlock(k));
            player.Out.SendEndStop();
            playerDone = true;
            cv.notify_all();
        });
        for (int round = 0; !playerDone; ++round) {
            mix.Channel(0).SetCoeficient(round % 2 ? 0.1 : 0.5);
            mix.Channel(0).SetEnabled(round % 5 != 0);
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return playerDone.load(); });
        }
        feeder.join();
        EXPECT_TRUE(mix.Started());
    }
    EXPECT_EQ(SharedClock::RunningTimers(), 0u);
    EXPECT_GT(out.Blocks(), 0);
}

} // namespace
} // namespace kelvaton::test

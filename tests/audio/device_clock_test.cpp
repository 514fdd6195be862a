// The sound device's clock times the whole stream: a device that plays a little fast or a little
// slow (simulated time) gets exactly what it asks for, for the equivalent of half an hour, from a
// real player decoding a real file through a real mixer and output. The device hears every frame
// of the file once, in order (a ramp that must stay unbroken across every block and every repeat of
// the file, whether Loop rewinds it or each end joins it anew), and no queue on the way grows.

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "audio/TestStages.h"
#include "platform/RenderChain.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned Rate = 44100;
constexpr int RampStep = 50;
constexpr int RampLength = 441; // a divisor of the file's length, so the ramp runs on across a loop
constexpr int RampLow = -11000;

std::int16_t RampAt(std::size_t frame) {
    return static_cast<std::int16_t>(RampLow + RampStep * static_cast<int>(frame % RampLength));
}

// A device that plays in simulated time at Rate × (1 + ppm / 10^6) frames a second. It holds up to
// BufferFrames and, on a thread of its own, runs the feeder whenever it has room for RequestFrames
// (as the real device does: no lock of its own held, control calls never waiting for it); it plays
// the next piece once it is full again (or, when nothing comes for a long while, as it is), so
// simulated time runs on as fast as the chain keeps it supplied. Everything it is given is checked
// against the ramp as it arrives.
class SimulatedDevice : public SoundDevice {
public:
    SimulatedDevice(double ppm, std::size_t bufferFrames, std::size_t requestFrames,
                    const TALAudioMixer& mixer, const TALDSAudioOut& out)
        : Speed(Rate * (1.0 + ppm * 1e-6)), BufferFrames(bufferFrames), RequestFrames(requestFrames),
          Mixer(mixer), Out(out), Thread([this] { Run(); }) {}
    ~SimulatedDevice() override {
        {
            std::lock_guard lock(M);
            Quit = true;
        }
        Changed.notify_all();
        Thread.join();
    }

    void SetFeeder(Feeder feeder) override {
        std::lock_guard lock(M);
        TheFeeder = std::move(feeder);
    }
    void Play() override {
        std::lock_guard lock(M);
        Playing = true;
        Stopped = false;
        Changed.notify_all();
    }
    void Pause() override {
        std::lock_guard lock(M);
        Playing = false;
        Changed.notify_all();
    }
    void Stop() override {
        std::lock_guard lock(M);
        Playing = false;
        Stopped = true;
        ++Stops; // what a feeder already running writes is refused
        Held = 0;
        Changed.notify_all();
    }
    void Flush() override {
        std::lock_guard lock(M);
        ++Stops;
        Held = 0;
        Changed.notify_all();
    }
    bool IsPlaying() const override {
        std::lock_guard lock(M);
        return Playing;
    }
    void Feed() override {
        std::lock_guard lock(M);
        FeedAsked = true;
        Changed.notify_all();
    }
    bool Write(const void* data, std::size_t bytes) override {
        std::lock_guard lock(M);
        if (Stopped || Stops != FeedStops)
            return false;
        const std::size_t frames = bytes / 4;
        Check(static_cast<const std::uint8_t*>(data), frames);
        Held += frames;
        MaxHeld = std::max(MaxHeld, Held);
        Changed.notify_all();
        return true;
    }
    std::uint64_t Underruns() const override {
        std::lock_guard lock(M);
        return Dry;
    }

    std::size_t Buffer() const { return BufferFrames; }
    std::thread::id ThreadId() const { return Thread.get_id(); }
    double Seconds() const {
        std::lock_guard lock(M);
        return Now;
    }
    // Simulated time stands still from now on (the device plays nothing more), so that what it
    // played and what the chain made for it can be compared; what it asked for before still comes.
    void Freeze() {
        std::lock_guard lock(M);
        Frozen = true;
        Changed.notify_all();
    }
    struct Figures {
        std::uint64_t Frames, Breaks, Dry;
        std::uint64_t FirstBreak; // frames received before the first break; UINT64_MAX for none
        std::size_t MaxHeld, MaxRenderQueue;
        std::uint64_t MaxMixerInput;
        double MaxMixerInputAt; // when it was seen (simulated seconds)
    };
    Figures Result() const {
        std::lock_guard lock(M);
        return {Received, Breaks, Dry, FirstBreak, MaxHeld, MaxRenderQueue, MaxMixerInput, MaxMixerInputAt};
    }

private:
    // The device's thread, no lock held.
    void RunFeeder() {
        std::size_t room = 0;
        Feeder feeder;
        {
            std::lock_guard lock(M);
            FeedAsked = false;
            if (!TheFeeder || Stopped || Held >= BufferFrames)
                return;
            room = (BufferFrames - Held) * 4;
            FeedStops = Stops;
            feeder = TheFeeder;
        }
        feeder(*this, room, RequestFrames * 4);
    }

    void Run() {
        for (;;) {
            {
                std::unique_lock lock(M);
                Changed.wait(lock, [&] { return Quit || (Playing && !Frozen) || FeedAsked; });
                if (Quit)
                    return;
            }
            // What waits on the way, seen from the device between its requests (no lock held).
            const std::size_t renderQueue = Out.QueuedBlocks();
            const std::uint64_t mixerInput = Mixer.QueuedFrames(0);
            bool wanted = false;
            {
                std::lock_guard lock(M);
                MaxRenderQueue = std::max(MaxRenderQueue, renderQueue);
                if (mixerInput > MaxMixerInput) {
                    MaxMixerInput = mixerInput;
                    MaxMixerInputAt = Now;
                }
                wanted = Held + RequestFrames <= BufferFrames || (FeedAsked && Held < BufferFrames);
            }
            if (wanted)
                RunFeeder();
            std::unique_lock lock(M);
            // Full again (what the chain hands over at once or as soon as it is made), then the
            // next piece plays.
            Changed.wait_for(lock, 2s, [&] {
                return Quit || Frozen || !Playing || FeedAsked || Held + RequestFrames > BufferFrames;
            });
            if (Quit)
                return;
            if (!Playing || Frozen)
                continue;
            if (FeedAsked && Held + RequestFrames <= BufferFrames)
                continue; // something is ready for the room left: take it before playing on
            Now += static_cast<double>(RequestFrames) / Speed;
            if (Held < RequestFrames) {
                ++Dry;
                Held = 0;
            } else {
                Held -= RequestFrames;
            }
        }
    }

    // M held: every frame must continue the ramp on both channels (silence before the first).
    void Check(const std::uint8_t* data, std::size_t frames) {
        for (std::size_t f = 0; f < frames; ++f) {
            std::int16_t left, right;
            std::memcpy(&left, data + 4 * f, 2);
            std::memcpy(&right, data + 4 * f + 2, 2);
            if (!Started) {
                if (left == 0 && right == 0)
                    continue; // the mixer's silence before the file
                Started = true;
                Expected = left;
            }
            if (left != Expected || right != Expected) {
                if (Breaks++ == 0)
                    FirstBreak = Received;
            }
            Expected = left == RampLow + RampStep * (RampLength - 1)
                           ? static_cast<std::int16_t>(RampLow)
                           : static_cast<std::int16_t>(left + RampStep);
            ++Received;
        }
    }

    const double Speed;
    const std::size_t BufferFrames;
    const std::size_t RequestFrames;
    const TALAudioMixer& Mixer;
    const TALDSAudioOut& Out;
    // M guards everything below; taken by the device's thread (never while the feeder runs), the
    // feeder's writes, the control calls and the test.
    mutable std::mutex M;
    std::condition_variable Changed;
    Feeder TheFeeder;
    bool Quit = false;
    bool Playing = false;
    bool Stopped = false;
    bool Frozen = false;
    bool FeedAsked = false;
    std::uint64_t Stops = 0;
    std::uint64_t FeedStops = 0; // Stops when the running feeder started
    std::size_t Held = 0;
    std::size_t MaxHeld = 0;
    double Now = 0;
    std::uint64_t Dry = 0;
    std::uint64_t Received = 0;
    std::uint64_t Breaks = 0;
    std::uint64_t FirstBreak = UINT64_MAX;
    bool Started = false;
    std::int16_t Expected = 0;
    std::size_t MaxRenderQueue = 0;
    std::uint64_t MaxMixerInput = 0;
    double MaxMixerInputAt = 0;
    std::thread Thread; // last: it starts once everything above is in place
};

// A real player playing a ramp file (looping it, or not) into a real mixer and output, played by a
// simulated device.
struct RampChain {
    // simulated: played by a SimulatedDevice (device), else by the sound server's default sink in
    // real time (device stays null). before, after: sinks of the mixer's output on either side of
    // the output.
    RampChain(const fs::path& song, double ppm, bool loop = true, bool simulated = true,
              TALOWAudioSinkPin* before = nullptr, TALOWAudioSinkPin* after = nullptr) {
        player.SetPumpPriority(5);
        player.SetLoop(loop);
        mixer.AudioFormat().SetSampleRate(Rate);
        mixer.SetBuffersAhead(1);
        mixer.AddChannel().SetCoeficient(1.0);
        mixer.AddChannel().SetCoeficient(1.0);
        out.SetEnableMasterPumping(true);
        if (simulated)
            out.SetDeviceOpener([this, ppm](const std::vector<std::string>&, const RenderFormat& format,
                                            const RenderOptions& options, auto) {
                const auto frames = [&](std::int64_t us) {
                    return static_cast<std::size_t>(us * static_cast<std::int64_t>(format.SampleRate) /
                                                    1'000'000);
                };
                auto made = std::make_unique<SimulatedDevice>(ppm, frames(options.BufferTimeUs),
                                                              frames(options.RequestTimeUs), mixer, out);
                device = made.get();
                return std::unique_ptr<SoundDevice>(std::move(made));
            });
        player.OutputPin().Connect(mixer.InputPin(0));
        if (before)
            mixer.OutputPin().Connect(*before);
        mixer.OutputPin().Connect(out.InputPin());
        if (after)
            mixer.OutputPin().Connect(*after);
        player.SetFileName(song.string());
    }
    ~RampChain() {
        player.Stop();
        player.OutputPin().Disconnect(mixer.InputPin(0));
    }
    // Where the stream stands, for a failure's message.
    std::string State() {
        std::ostringstream text;
        text << "the device reached " << (device ? device->Seconds() : 0.0) << " s; ticks demanded "
             << out.DemandedTicks() << ", blocks delivered " << out.DeliveredBlocks()
             << ", queued for the device " << out.QueuedBlocks() << ", device drives the clock "
             << out.DrivingClock() << ", mixer input " << mixer.QueuedFrames(0) << " frames, player at "
             << player.GetPosition() << ", playing " << player.Enabled() << ", posted " << poster.Pending();
        return text.str();
    }
    // A file of whole ramps, so that the ramp runs on across each loop.
    static void WriteRamp(const fs::path& song, std::size_t frames) {
        WriteWav(song, Rate, 2, 16, frames,
                 [](std::size_t frame, unsigned) { return RampAt(frame) / 32767.0; });
    }

    ManualPoster poster;
    TALDSAudioPlayer player{poster};
    TALAudioMixer mixer;
    TALDSAudioOut out{poster};
    SimulatedDevice* device = nullptr;
};

// The device's drift, and whether the file repeats by Loop's rewind or by joining the same file
// anew at each end, as the window offers the next row.
class DeviceClock : public ::testing::TestWithParam<std::tuple<double, bool>> {};

TEST_P(DeviceClock, HalfAnHourOfPlayLosesAndAddsNothingAndNoQueueGrows) {
    const auto [ppm, joined] = GetParam();
    TempDir dir;
    const auto song = dir / "ramp.wav";
    RampChain::WriteRamp(song, 10 * Rate);
    RampChain chain(song, ppm, !joined);
    auto& [poster, player, mixer, out, device] = chain;
    int joins = 0;
    if (joined) {
        player.SetOnJoined([&](TALStage&) {
            ++joins;
            player.SetNextFileName(song.string());
        });
        player.SetNextFileName(song.string());
    }

    player.Start();
    ASSERT_NE(device, nullptr);
    constexpr double HalfAnHour = 30 * 60;
    ASSERT_TRUE(poster.RunUntil([&] { return device->Seconds() >= HalfAnHour; }, 300s)) << chain.State();
    device->Freeze();
    const double seconds = device->Seconds();
    const auto result = device->Result();
    const auto demanded = static_cast<double>(out.DemandedTicks());
    const auto delivered = static_cast<double>(out.DeliveredBlocks());
    player.Stop();

    // Every frame the device played came from the file, in order, none twice, none left out.
    EXPECT_EQ(result.Breaks, 0u);
    if (joined) {
        EXPECT_GE(joins, static_cast<int>(HalfAnHour / 10) - 2) << "each end of the file joined it anew";
    }
    EXPECT_GT(result.Frames, static_cast<std::uint64_t>((HalfAnHour - 1) * Rate * (1.0 + ppm * 1e-6)));
    EXPECT_EQ(result.Dry, 0u);
    EXPECT_EQ(out.DroppedBlocks(), 0u);
    // Exactly the blocks the device played were made and handed to it: what it played, plus what
    // its buffer still holds, within the few blocks made while it started.
    const double played = seconds * Rate * (1.0 + ppm * 1e-6) / 1024;
    const double held = static_cast<double>(device->Buffer()) / 1024;
    EXPECT_NEAR(delivered, played + held / 2, 8.0 + held / 2);
    // Most of them were made on the device's own thread, at its request (the rest when a block
    // the player owed arrived: more of them on a busy machine).
    EXPECT_GT(demanded, played * 0.5);
    // Bounded on the way: the device's buffer and a block, the output's queue, the mixer's input.
    EXPECT_LE(result.MaxHeld, device->Buffer() + 1024);
    EXPECT_LE(result.MaxRenderQueue, 2u);
    EXPECT_LE(result.MaxMixerInput, std::uint64_t{Rate} / 10 + 4410)
        << "at " << result.MaxMixerInputAt << " s";
}

// A file far shorter than what the player decodes ahead ends again before the player's thread has
// handed on anything of the pass its rewind began: each end must still rewind, or the loop stops
// for good; and without Loop the next end stops the player.
TEST(ShortLoop, AFileShorterThanWhatIsDecodedAheadLoopsUnbrokenAndEndsOnceLoopIsOff) {
    TempDir dir;
    const auto song = dir / "short.wav";
    RampChain::WriteRamp(song, 20 * RampLength); // 0.2 s
    RampChain chain(song, 0.0);
    auto& [poster, player, mixer, out, device] = chain;

    player.Start();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(poster.RunUntil([&] { return device->Seconds() >= 5.0; }, 120s))
        << "the loop stood still: " << chain.State();
    const auto result = device->Result();
    EXPECT_EQ(result.Breaks, 0u);
    EXPECT_EQ(result.Dry, 0u);
    EXPECT_TRUE(player.Enabled());

    player.SetLoop(false);
    EXPECT_TRUE(poster.RunUntil([&] { return !player.Enabled(); }, 20s)) << "no end after Loop went off";
    EXPECT_EQ(player.GetPosition(), player.GetStopPosition());
}

// The next file joins the stream at the sample, so the ramp runs on across the join with nothing
// dropped or inserted, and the file name, the position and the news of the join move with it. A
// next file that cannot be joined leaves this one to end as it would alone.
TEST(Join, TheNextFileFollowsAtTheSampleOrThisOneEndsAlone) {
    const struct {
        const char* Case;
        std::function<void(const fs::path&)> Write; // nothing: no file there
        std::size_t Frames;                         // of the next file when it is joined; 0: not joined
    } cases[] = {
        {"the same format", [](const fs::path& f) { RampChain::WriteRamp(f, 100 * RampLength); },
         100 * RampLength},
        {"a file shorter than what is decoded ahead of the join",
         [](const fs::path& f) { RampChain::WriteRamp(f, 2 * RampLength); }, 2 * RampLength},
        {"a missing file", nullptr, 0},
        {"another rate",
         [](const fs::path& f) {
             WriteWav(f, 48000, 2, 16, 4800, [](std::size_t, unsigned) { return 0.1; });
         },
         0},
        {"another channel count",
         [](const fs::path& f) { WriteWav(f, Rate, 1, 16, 4410, [](std::size_t, unsigned) { return 0.1; }); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TempDir dir;
        const auto first = dir / "first.wav";
        const auto next = dir / "next.wav";
        RampChain::WriteRamp(first, 200 * RampLength); // 2 s: the device takes it before it is decoded whole
        if (c.Write)
            c.Write(next);
        RampChain chain(first, 0.0, false);
        auto& [poster, player, mixer, out, device] = chain;
        int joins = 0;
        std::string joined;
        std::int64_t positionAtJoin = -1;
        player.SetOnJoined([&](TALStage&) {
            ++joins;
            joined = player.FileName();
            positionAtJoin = player.GetPosition();
        });
        player.SetNextFileName(next.string());
        player.Start();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(poster.RunUntil([&] { return !player.Enabled(); }, 60s))
            << "device at " << device->Seconds() << " s, " << device->Result().Frames << " frames, joins "
            << joins << ", mixer input " << mixer.QueuedFrames(0) << ", player " << player.FileName()
            << " at " << player.GetPosition() << " of " << player.GetStopPosition();
        // The player is done once the mixer has its last frame; the device takes what the mixer
        // still holds on its own requests, and the mixer's silence after it (the ramp's end).
        const std::size_t heard = 200 * RampLength + c.Frames;
        EXPECT_TRUE(poster.RunUntil([&] { return device->Result().Frames + 1024 >= heard; }, 20s))
            << "the device has " << device->Result().Frames << " frames of " << heard;
        const auto result = device->Result();
        EXPECT_GE(result.FirstBreak, heard - 1024)
            << "the ramp runs on to the end, all but the end's last part-block, of " << result.Frames
            << " frames";
        EXPECT_EQ(result.Dry, 0u);
        EXPECT_EQ(joins, c.Frames > 0 ? 1 : 0);
        EXPECT_EQ(player.FileName(), (c.Frames > 0 ? next : first).string());
        EXPECT_EQ(player.GetPosition(), player.GetStopPosition())
            << "ended at the end of what was heard last";
        if (c.Frames > 0) {
            EXPECT_EQ(joined, next.string());
            EXPECT_GE(positionAtJoin, 0) << "the joined file's position when the news came";
        }
    }
}

// A stop or a seek before the join is heard drops the next file: nothing of it plays after them.
// Played in real time, so that the join is still ahead when they come.
TEST(Join, AStopOrASeekBeforeTheJoinIsHeardDropsTheNextFile) {
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "seek" : "stop");
        TempDir dir;
        const auto first = dir / "first.wav";
        const auto next = dir / "next.wav";
        RampChain::WriteRamp(first, 100 * RampLength); // 1 s: decoded whole, and the next one opened, at once
        WriteWav(next, Rate, 2, 16, Rate, [](std::size_t, unsigned) { return 0.25; });
        RampChain chain(first, 0.0, false, false);
        auto& [poster, player, mixer, out, device] = chain;
        int joins = 0;
        player.SetOnJoined([&](TALStage&) { ++joins; });
        player.SetNextFileName(next.string());
        player.Start();
        ASSERT_TRUE(poster.RunUntil([&] { return player.GetPosition() >= 2'000'000; }, 20s));
        if (seek) {
            player.SetNextFileName({});
            player.Seek(5'000'000);
        } else {
            player.Stop();
            player.SetNextFileName({});
            player.Start(); // from the beginning again, nothing to follow
        }
        ASSERT_TRUE(poster.RunUntil([&] { return !player.Enabled(); }, 20s));
        EXPECT_EQ(joins, 0);
        EXPECT_EQ(player.FileName(), first.string());
        EXPECT_EQ(player.GetPosition(), player.GetStopPosition());
    }
}

// A block the device asks for is made and written in one call on the device's thread: it reaches
// the output and goes to the device without waiting in the output's queue (when nothing waits there
// before it). Sinks on either side of the output on the mixer's output see that queue as it was
// just before and just after the output had the block (the mixer's lock, held while the block
// travels, keeps every other block out).
TEST(DevicePull, ABlockTheDeviceAsksForNeverWaitsInTheOutputsQueue) {
    TempDir dir;
    const auto song = dir / "ramp.wav";
    RampChain::WriteRamp(song, 10 * Rate);
    SinkStage before, after;
    RampChain chain(song, 0.0, true, true, &before.In, &after.In);
    auto& [poster, player, mixer, out, device] = chain;
    std::atomic<std::thread::id> deviceThread{};
    std::atomic<std::size_t> queuedBefore{0};
    std::atomic<std::uint64_t> pulled{0}, queuedOnTheWay{0};
    auto onTheDevicesThread = [&](const NotifyPtr& n) {
        return n->Is<TOWSuppliedBufferOperation>() && std::this_thread::get_id() == deviceThread.load();
    };
    {
        auto lock = before.Lock(); // the handler reads it with this lock held
        before.OnReceive = [&](const NotifyPtr& n) {
            if (onTheDevicesThread(n))
                queuedBefore = out.QueuedBlocks();
        };
    }
    {
        auto lock = after.Lock();
        after.OnReceive = [&](const NotifyPtr& n) {
            if (!onTheDevicesThread(n))
                return;
            if (queuedBefore.load() != 0)
                return; // it waits behind a block the mixer owed, made before it
            ++pulled;
            if (out.QueuedBlocks() > 0)
                ++queuedOnTheWay;
        };
    }

    player.Start();
    ASSERT_NE(device, nullptr);
    deviceThread = device->ThreadId();
    ASSERT_TRUE(poster.RunUntil([&] { return device->Seconds() >= 10.0; }, 120s)) << chain.State();
    device->Freeze();
    player.Stop();

    EXPECT_GT(pulled.load(), 100u) << "blocks made on the device's request: " << chain.State();
    EXPECT_EQ(queuedOnTheWay.load(), 0u) << "of " << pulled.load() << " blocks made on the device's request";
    EXPECT_EQ(device->Result().Breaks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Drift, DeviceClock,
                         ::testing::Combine(::testing::Values(300.0, -300.0), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) > 0 ? "Fast" : "Slow") +
                                    (std::get<1>(info.param) ? "Joined" : "Looped");
                         });

} // namespace
} // namespace kelvaton::test

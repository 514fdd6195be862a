// The sound output against the private sound server: when the chain is built and the device
// started, what is queued and dropped, block times, pause, the device format, errors without a
// server, a server that goes away and comes back, and pacing its source.

#include "CaseName.h"
#include "audio/ALDSAudioOut.h"
#include "audio/PlayerTestSupport.h"
#include "platform/RenderChain.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <numbers>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

// Makes one block of a 1000 Hz sine, the same in both channels. firstFrame sets the phase: 1024
// frames at 44100 Hz hold about 23.2 periods, so consecutive blocks join smoothly only if each
// starts at the frame where the last ended. amplitude is a share of full scale and must stay
// within 1.0, or the 16-bit cast no longer holds the value.
TALAudioBuffer SineBlock(std::uint64_t firstFrame, double amplitude = 0.5, std::uint32_t frames = 1024,
                         std::uint32_t rate = 44100) {
    TALAudioBuffer b(rate, 3, frames, 2, 16);
    auto* p = reinterpret_cast<std::int16_t*>(b.WritePointer());
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(firstFrame + f) / rate;
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 1000 * t)));
        // Frames are interleaved left, right, so frame f occupies samples 2f and 2f + 1.
        p[2 * f] = v;
        p[2 * f + 1] = v;
    }
    return b;
}

// Sends 1024-frame sine blocks at the real-time rate (or slower by the factor slowdown) from a
// thread of its own, as the mixer's clock thread does, until destroyed.
class RealTimeFeeder {
public:
    // The thread keeps a reference to out, so the feeder must be destroyed before the source pin.
    // The first block goes out at once; the waits come after it.
    explicit RealTimeFeeder(TALOWAudioSourcePin& out, double amplitude = 0.5, double slowdown = 1.0)
        : Thread([this, &out, amplitude, slowdown] {
              auto next = std::chrono::steady_clock::now();
              std::uint64_t frame = 0;
              while (!Quit) {
                  out.SendBlock(SineBlock(frame, amplitude));
                  frame += 1024;
                  // Deadlines are added to the previous deadline, not to the current time, so a
                  // slow SendBlock causes no lasting drift: a late round waits less or not at all.
                  // At slowdown 1.0 a step is 23220 microseconds.
                  next += std::chrono::microseconds(std::lround(1024 * 1e6 / 44100 * slowdown));
                  std::unique_lock lock(Mutex);
                  Wake.wait_until(lock, next, [&] { return Quit.load(); });
              }
          }) {}
    ~RealTimeFeeder() {
        {
            // Quit is atomic, yet it is set under the mutex: otherwise it could change between the
            // waiter's test of the predicate and its sleep, the notification would be lost, and
            // the join would last until the next deadline.
            std::lock_guard lock(Mutex);
            Quit = true;
        }
        Wake.notify_all();
        Thread.join();
    }

private:
    std::atomic<bool> Quit{false};
    std::mutex Mutex;
    std::condition_variable Wake;
    // Declared last because members are initialised in this order: the thread starts running in
    // its own initialiser and uses Quit, Mutex and Wake straight away.
    std::thread Thread;
};

class OutputFixture : public ::testing::Test {
protected:
    OutputFixture() { Source.Out.Connect(Out.InputPin()); }
    // Unhooks the pins while both stages are still whole; the members are destroyed after this
    // body.
    ~OutputFixture() override { Source.Out.Disconnect(Out.InputPin()); }

    // Sends the start of a wave stream with its format. The mask is not derived from channels, so
    // a mono caller has to pass a fitting one. MakeFormatRecord takes the mask before the channel
    // count, unlike this method.
    void Announce(std::uint32_t rate = 44100, std::uint32_t channels = 2, std::uint32_t bits = 16,
                  std::uint32_t mask = 3) {
        Source.Out.Notify(
            MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(rate, mask, channels, bits), 0, rate));
    }
    void Resume() { Source.Out.Notify(MakeNotify<TOWSLResumeOperation>()); }
    void Pause() { Source.Out.Notify(MakeNotify<TOWSLPauseOperation>()); }
    void StartPump() { Source.Out.Notify(MakeNotify<TOWStartPumpOperation>()); }

    // Out is built with a reference to Poster, so Poster must be declared before it.
    ManualPoster Poster;
    PushSource Source;
    TALDSAudioOut Out{Poster};
};

struct Description {
    const char* Name;
    std::uint32_t Channels, Bits, Mask;
    // Expected size of the description: 18 bytes for a plain WAVEFORMATEX, 40 for the extensible
    // form.
    std::size_t Bytes;
    std::uint16_t Tag;
};

class OutputDeviceFormat : public ::testing::TestWithParam<Description> {};

TEST_P(OutputDeviceFormat, ReducesTheRecordAsTheDeviceNeedsIt) {
    const Description d = GetParam();
    const auto record = MakeFormatRecord(44100, d.Mask, d.Channels, d.Bits);
    const auto bytes = TALDSAudioOut::DeviceFormatDescription(record);
    ASSERT_EQ(bytes.size(), d.Bytes);
    // The fields are read byte by byte as little-endian, so the check does not depend on alignment
    // or on a struct: 0xFE, 0xFF gives the tag 0xFFFE.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), d.Tag);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), static_cast<int>(d.Channels));
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), static_cast<int>(record.BitsPerSample));
    // This field counts the bytes after the 18-byte base, so the extensible form has 18 + 22 = 40
    // and the plain one has 0.
    EXPECT_EQ(bytes[16] | (bytes[17] << 8), d.Bytes == 40 ? 22 : 0);
}

// The mask alone does not decide the form. Mono on mask 4 stays plain at 16 bits but becomes
// extensible at 24, while 24-bit stereo on mask 3 stays plain.
INSTANTIATE_TEST_SUITE_P(Records, OutputDeviceFormat,
                         ::testing::Values(Description{"Stereo16", 2, 16, 3, 18, 1},
                                           Description{"Stereo24", 2, 24, 3, 18, 1},
                                           Description{"MonoLeft8", 1, 8, 1, 18, 1},
                                           Description{"MonoFrontPair16", 1, 16, 3, 18, 1},
                                           Description{"MonoCentre16", 1, 16, 4, 18, 1},
                                           Description{"MonoCentre24", 1, 24, 4, 40, 0xFFFE},
                                           Description{"BackPair32", 2, 32, 0x30, 40, 0xFFFE},
                                           Description{"SixChannels16", 6, 16, 0x3F, 40, 0xFFFE}),
                         CaseName());

TEST_F(OutputFixture, BlocksBeforeTheAnnouncementAreDroppedAndLaterOnesWaitForTheResume) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Source.Out.SendBlock(SineBlock(0));
    Source.Out.SendBlock(SineBlock(1024));
    EXPECT_FALSE(Out.ChainBuilt());
    EXPECT_EQ(Out.QueuedBlocks(), 0u);

    Announce();
    EXPECT_TRUE(Out.ChainBuilt());
    EXPECT_TRUE(Out.StreamStarted());
    EXPECT_FALSE(Out.DeviceRunning());
    Source.Out.SendBlock(SineBlock(0));
    // The device is not running yet, so nothing can take the block and both counts can be checked
    // without a race.
    EXPECT_EQ(Out.QueuedBlocks(), 1u);
    EXPECT_EQ(Out.DeliveredBlocks(), 0u);

    Resume();
    EXPECT_TRUE(Out.DeviceRunning());
    EXPECT_TRUE(Out.WaitForDelivered(1, 5s)) << "the waiting block was not played when the device started";
}

TEST_F(OutputFixture, UntimedBlocksAreTimedOneAfterTheOther) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Announce();
    Resume();
    // Times are in units of 100 ns: 1024 * 10000000 / 44100 = 232199.5, cut to 232199. The cut is
    // made per block and adds up, so three blocks give 696597, where one division of all 3072
    // frames would give 696598.
    const std::int64_t expected[] = {232199, 464398, 696597};
    for (std::uint64_t i = 0; i < 3; ++i) {
        Source.Out.SendBlock(SineBlock(i * 1024));
        // Waiting after each send lets the running time be read before another block can move it.
        ASSERT_TRUE(Out.WaitForDelivered(i + 1, 5s));
        EXPECT_EQ(Out.RunningTime(), expected[i]);
    }
    // A block with valid times sets the running time to its end.
    TALAudioBuffer timed = SineBlock(0);
    // The start is far from the 696597 reached so far, which shows that the block's end replaces
    // the running time and is not added to it.
    timed.SetTimeStamp(true, 50'000'000, 50'232'199);
    Source.Out.SendBlock(timed);
    ASSERT_TRUE(Out.WaitForDelivered(4, 5s));
    EXPECT_EQ(Out.RunningTime(), 50'232'199);
}

TEST_F(OutputFixture, ANewAnnouncementRebuildsAndDiscardsWhatWasQueued) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Announce();
    Source.Out.SendBlock(SineBlock(0));
    EXPECT_EQ(Out.QueuedBlocks(), 1u);
    Announce(48000, 1, 24, 1);
    EXPECT_EQ(Out.QueuedBlocks(), 0u);
    EXPECT_TRUE(Out.ChainBuilt());
    EXPECT_FALSE(Out.DeviceRunning());
    Resume();
    EXPECT_TRUE(Out.DeviceRunning());
}

// A new row announces the stream again: the open chain serves it when the format is the same, so
// the output does not connect to the server again; another format gets a chain of its own. Every
// chain is the real one; what the last announcement plays is heard.
struct AnnouncementRun {
    const char* Name;
    std::vector<std::array<std::uint32_t, 3>> Formats; // rate, channels, bits
    // How many times the device opener is expected to run for the whole row.
    int Opens;
};

// Takes the parameter through WithParamInterface because OutputFixture already derives from Test;
// TestWithParam would bring in a second Test base.
class OutputReannounce : public OutputFixture, public ::testing::WithParamInterface<AnnouncementRun> {};

TEST_P(OutputReannounce, OpensAChainOnlyForAnotherFormat) {
    KELVATON_REQUIRE_SOUND_SERVER();
    int opens = 0;
    Out.SetDeviceOpener([&](const std::vector<std::string>& devices, const RenderFormat& format,
                            const RenderOptions& options, auto onFailure) -> std::unique_ptr<SoundDevice> {
        ++opens;
        return RenderChain::OpenInBackground(devices, format, options, {std::move(onFailure), {}});
    });
    for (const auto& [rate, channels, bits] : GetParam().Formats) {
        Announce(rate, channels, bits, channels == 1 ? 1 : 3);
        Source.Out.SendBlock(SineBlock(0));
        ASSERT_TRUE(Out.ChainBuilt());
    }
    EXPECT_EQ(opens, GetParam().Opens);

    const auto [rate, channels, bits] = GetParam().Formats.back();
    if (rate != 44100 || channels != 2 || bits != 16)
        return; // the sine blocks below are made for that format
    auto& recorder = MonitorRecorder::Shared();
    const std::size_t mark = recorder.FrameCount();
    Resume();
    RealTimeFeeder feeder(Source.Out, 0.5);
    EXPECT_TRUE(recorder.WaitFor([&](const std::vector<std::int16_t>& s) {
        return FirstLoudFrame(s, 0.3, mark) != SIZE_MAX;
    })) << "nothing heard after the last announcement";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OutputReannounce,
    ::testing::Values(
        AnnouncementRun{"SameFormatThreeTimes", {{44100, 2, 16}, {44100, 2, 16}, {44100, 2, 16}}, 1},
        AnnouncementRun{"AnotherRate", {{44100, 2, 16}, {48000, 2, 16}}, 2},
        AnnouncementRun{"AnotherWidthAndCount", {{44100, 2, 16}, {44100, 1, 24}}, 2},
        AnnouncementRun{"ThereAndBack", {{44100, 2, 16}, {48000, 2, 16}, {44100, 2, 16}}, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OutputFixture, PauseTakesEffectAtOnceAndResumeRunsAgain) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Announce();
    Resume();
    Pause();
    // The state is read right after Notify, with no wait, so the pause has to be complete when the
    // call returns.
    EXPECT_TRUE(Out.DevicePaused());
    Resume();
    EXPECT_FALSE(Out.DevicePaused());
    EXPECT_TRUE(Out.DeviceRunning());
}

// The source's hold holds the device at once and lets it go on; its drop empties what waits for
// the device, so none of it is ever played.
TEST_F(OutputFixture, TheSourcesHoldHoldsTheDeviceAndItsDropEmptiesWhatWaits) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Announce();
    // Sent before the resume, so all three blocks stay in the queue for the drop to remove.
    for (std::uint64_t i = 0; i < 3; ++i)
        Source.Out.SendBlock(SineBlock(i * 1024));
    ASSERT_EQ(Out.QueuedBlocks(), 3u);
    Source.Out.Notify(MakeNotify<DropQueuedOperation>());
    EXPECT_EQ(Out.QueuedBlocks(), 0u);
    Resume();
    ASSERT_TRUE(Out.DeviceRunning());
    Source.Out.Notify(MakeNotify<HoldDeviceOperation>(true));
    EXPECT_TRUE(Out.DevicePaused());
    Source.Out.Notify(MakeNotify<HoldDeviceOperation>(false));
    EXPECT_FALSE(Out.DevicePaused());
    EXPECT_TRUE(Out.DeviceRunning());
    Source.Out.SendBlock(SineBlock(3 * 1024));
    ASSERT_TRUE(Out.WaitForDelivered(1, 5s));
    // The wait is also satisfied by more than one block, so the exact count is what proves that
    // the three dropped blocks never reached the device.
    EXPECT_EQ(Out.DeliveredBlocks(), 1u);
    EXPECT_EQ(Out.RunningTime(), 232199); // the one block sent after the drop, untimed
}

// What the device has not taken yet is bounded: the oldest blocks beyond the bound are dropped.
TEST_F(OutputFixture, TheQueueForTheDeviceIsBounded) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Out.SetMaxQueuedBlocks(3);
    Announce();
    // With the device not started, nothing drains the queue: of ten blocks three stay and 10 - 3 =
    // 7 are dropped.
    for (std::uint64_t i = 0; i < 10; ++i)
        Source.Out.SendBlock(SineBlock(i * 1024));
    EXPECT_EQ(Out.QueuedBlocks(), 3u);
    EXPECT_EQ(Out.DroppedBlocks(), 7u);
    Resume();
    ASSERT_TRUE(Out.WaitForDelivered(3, 5s));
    // Dropped blocks take no time: the running time covers the three delivered blocks, 696597, and
    // not all ten.
    EXPECT_EQ(Out.RunningTime(), 3 * 232199);
}

TEST_F(OutputFixture, TheStreamIsHeardAtItsLevel) {
    KELVATON_REQUIRE_SOUND_SERVER();
    auto& recorder = MonitorRecorder::Shared();
    const std::size_t mark = recorder.FrameCount();
    Announce();
    Resume();
    {
        RealTimeFeeder feeder(Source.Out, 0.5);
        ASSERT_TRUE(recorder.WaitFor([&](const std::vector<std::int16_t>& s) {
            const std::size_t loud = FirstLoudFrame(s, 0.3, mark);
            // The samples are stereo, so size / 2 is the frame count. Waiting for 22050 frames,
            // half a second, past the onset leaves enough recorded for the window measured below.
            return loud != SIZE_MAX && s.size() / 2 > loud + 22050;
        }));
    }
    // Taken from frame 0 so that mark, an index into the whole recording, still fits.
    const auto samples = recorder.Since(0);
    const std::size_t loud = FirstLoudFrame(samples, 0.3, mark);
    // The window runs from 0.1 s to 0.4 s after the onset. It skips the start of the sound and
    // spans 13230 frames, exactly 300 periods of the 1000 Hz tone.
    EXPECT_NEAR(PeakToneAmplitude(samples, 0, 1000, 44100, loud + 4410, loud + 17640), 0.5, 0.03);
    EXPECT_NEAR(PeakToneAmplitude(samples, 1, 1000, 44100, loud + 4410, loud + 17640), 0.5, 0.03);
}

TEST_F(OutputFixture, AnUnknownDeviceNameFallsBackToTheDefault) {
    KELVATON_REQUIRE_SOUND_SERVER();
    Out.SetAudioOutputDevice({"No Such Speaker", {"Neither This", "Null Output"}});
    Announce();
    EXPECT_TRUE(Out.ChainBuilt());
    Resume();
    EXPECT_TRUE(Out.DeviceRunning());
    Out.SetAudioOutputDevice({"Default", {}});
    EXPECT_FALSE(Out.ChainBuilt()) << "a device change releases the chain";
}

TEST(OutputWithoutServer, EveryStartOfTheStreamRaisesTheRenderError) {
    // PULSE_SERVER tells the PulseAudio client where to connect. It is set before the output
    // exists and, as the first local, is restored after the output is destroyed.
    ScopedEnv nowhere("PULSE_SERVER", "unix:/nonexistent/kelvaton-no-server");
    ManualPoster poster;
    PushSource source;
    TALDSAudioOut out(poster);
    source.Out.Connect(out.InputPin());
    const auto record = MakeFormatRecord(44100, 3, 2, 16);
    // Two rounds show that a failed start is not remembered: the second announcement tries again
    // and raises the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            source.Out.Notify(MakeNotify<TOWStartWaveOperation>(record, 0, 44100));
            FAIL() << "an announcement without a sound server built a chain";
        } catch (const GraphError& e) {
            EXPECT_EQ(e.Message(), "Can't render audio output.");
            EXPECT_EQ(std::string(e.what()), FormatGraphError("Can't render audio output.", e.Code()));
        }
        EXPECT_FALSE(out.ChainBuilt());
    }
    // A source that starts again (the next Play) hears about it again.
    EXPECT_THROW(source.Out.Notify(MakeNotify<TOWStartPumpOperation>()), GraphError);
    // Blocks go nowhere, quietly.
    EXPECT_TRUE(source.Out.SendBlock(SineBlock(0)));
    EXPECT_EQ(out.QueuedBlocks(), 0u);

    std::vector<std::string> errors;
    // Setting handled keeps the error from being thrown, so the same announcement now returns
    // normally. The handler gets the plain text, without the code that what() includes.
    out.Graph().OnError = [&](TALStage&, const std::string& text, std::uint32_t, bool& handled) {
        errors.push_back(text);
        handled = true;
    };
    EXPECT_NO_THROW(source.Out.Notify(MakeNotify<TOWStartWaveOperation>(record, 0, 44100)));
    EXPECT_EQ(errors, std::vector<std::string>{"Can't render audio output."});
    source.Out.Disconnect(out.InputPin());
}

// A sound server that takes the connection and never answers holds up nothing but the sound: while
// the output waits for it, another thread takes the stage locks of the source and the output, and
// the announcement returns. When the server hangs up, the render error reaches the main thread.
TEST(OutputWithSilentServer, WaitingForTheServerHoldsNoStageLock) {
    SilentSoundServer server;
    ManualPoster poster;
    PushSource source;
    TALDSAudioOut out(poster);
    std::vector<std::string> errors;
    out.Graph().OnError = [&](TALStage&, const std::string& text, std::uint32_t, bool& handled) {
        errors.push_back(text);
        handled = true;
    };
    source.Out.Connect(out.InputPin());
    std::promise<void> announced, locked;
    auto announcedFuture = announced.get_future();
    auto lockedFuture = locked.get_future();
    std::thread announcer([&] {
        source.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 44100));
        announced.set_value();
    });
    ASSERT_TRUE(server.WaitForClient(30s)) << "the output did not connect";
    std::thread other([&] {
        auto sourceLock = source.Lock();
        auto outLock = out.Lock();
        locked.set_value();
    });
    EXPECT_EQ(lockedFuture.wait_for(30s), std::future_status::ready)
        << "the stage locks were held while the output waited for the server";
    server.HangUp(); // ends the wait, wherever it is
    other.join();
    announcer.join();
    EXPECT_EQ(announcedFuture.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(poster.RunUntil([&] { return !errors.empty(); }, 30s));
    EXPECT_EQ(errors, std::vector<std::string>{"Can't render audio output."});
    EXPECT_FALSE(out.DeviceRunning());
    source.Out.Disconnect(out.InputPin());
}

// The sound server goes away while the stream plays: playback stops (the failure reaches the main
// thread); when the server is back, the source's next start (the next Play) is heard.
TEST(OutputDeviceLoss, PlaybackStopsAndTheNextStartIsHeard) {
    KELVATON_REQUIRE_SOUND_SERVER();
    // This test stops its server, so it uses one of its own and leaves the shared one running for
    // the other tests.
    PrivateSoundServer server;
    ManualPoster poster;
    PushSource source;
    TALDSAudioOut out(poster);
    int lost = 0;
    out.Graph().OnDeviceLost = [&](TALStage&) { ++lost; };
    source.Out.Connect(out.InputPin());
    source.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 44100));
    source.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    {
        RealTimeFeeder feeder(source.Out, 0.5);
        // Five delivered blocks make sure the stream is really playing before the server is
        // stopped.
        ASSERT_TRUE(out.WaitForDelivered(5, 5s));
        server.Stop();
        // The wait runs the posted calls on this thread, which is how the failure gets here. The
        // feeder keeps sending meanwhile, so blocks also arrive while the device is gone, and the
        // loss must still be reported just once.
        ASSERT_TRUE(poster.RunUntil([&] { return !out.DeviceRunning(); }))
            << "the lost server went unnoticed";
        EXPECT_EQ(lost, 1);
        ASSERT_TRUE(server.Start());
        // Created after the restart, because it records from the new server's monitor.
        MonitorRecorder recorder("kelvaton_own.monitor");
        const std::size_t mark = recorder.FrameCount();
        // A pump start is enough: the chain is rebuilt from the earlier announcement, and the
        // device runs without another resume.
        source.Out.Notify(MakeNotify<TOWStartPumpOperation>());
        EXPECT_TRUE(out.DeviceRunning());
        EXPECT_TRUE(recorder.WaitFor([&](const std::vector<std::int16_t>& s) {
            return FirstLoudFrame(s, 0.3, mark) != SIZE_MAX;
        })) << "nothing heard after the server came back";
    }
    source.Out.Disconnect(out.InputPin());
}

// With EnableMasterPumping the output claims its source's pump request and then asks for one
// block per block duration; a stop is carried out once the queue has drained.
TEST_F(OutputFixture, PacingClaimsTheSourceAndTicksPerBlock) {
    KELVATON_REQUIRE_SOUND_SERVER();
    auto clockThreads = [] {
        return PoliciesOfThreads([](const std::string& name) { return name == "out-clock"; }).size();
    };
    EXPECT_EQ(clockThreads(), 0u) << "an output that does not pace has a clock thread";
    Out.SetEnableMasterPumping(true);
    std::atomic<std::uint64_t> frame{0};
    std::atomic<bool> stopped{false};
    Source.OnUpstream = [&](const NotifyPtr& n) {
        if (n->Is<TOWMasterPumpOperation>() && !stopped) {
            Source.Out.SendBlock(SineBlock(frame));
            frame += 1024;
        }
    };
    auto request = MakeNotify<TOWPumpRequestOperation>(&Source, 1.0, 0);
    Source.Out.Notify(request);
    EXPECT_EQ(request->PacingStage(), &Out);
    Announce();
    StartPump();
    EXPECT_TRUE(Out.DeviceRunning());
    EXPECT_GE(Source.Upstream.Count<TOWMasterPumpOperation>(), 1u);
    ASSERT_TRUE(Out.WaitForDelivered(20, 10s))
        << "the clock did not keep the source going: " << Out.DeliveredBlocks() << " delivered, "
        << Source.Upstream.Count<TOWMasterPumpOperation>() << " ticks, " << Out.QueuedBlocks() << " queued";
    EXPECT_EQ(clockThreads(), 1u);
    {
        auto lock = Source.Lock(); // no block of the source after its stop
        stopped = true;
        Source.Out.SendStop();
    }
    ASSERT_TRUE(Poster.RunUntil([&] { return !Out.ChainBuilt(); }, 10s)) << "the stop was not carried out";
}

} // namespace
} // namespace kelvaton::test

namespace kelvaton::test {
namespace {

const std::uint8_t* DataOf(const NotifyPtr& n) {
    const auto* b = n->As<TOWSuppliedBufferOperation>();
    return b ? b->Buffer().ReadPointer() : nullptr;
}

std::vector<const std::uint8_t*> BlocksIn(const std::vector<NotifyPtr>& log) {
    std::vector<const std::uint8_t*> blocks;
    for (const NotifyPtr& n : log)
        if (const std::uint8_t* data = DataOf(n))
            blocks.push_back(data);
    return blocks;
}

// The listeners at the heard pin (the window's meters and analysers) get the blocks the device
// played, in order, once they are heard: nothing while the device is held, and never what a seek
// dropped from the device before anyone heard it.
TEST_F(OutputFixture, TheListenersGetWhatTheDevicePlaysAndNothingItDropped) {
    KELVATON_REQUIRE_SOUND_SERVER();
    RecordingSink listener;
    Out.HeardOutputPin().Connect(listener.In);
    Announce();
    EXPECT_EQ(listener.Count<TOWStartWaveOperation>(), 1u) << "before the device plays: at once";
    Resume();
    ASSERT_TRUE(Out.DeviceRunning());

    std::vector<const std::uint8_t*> played;
    for (std::uint64_t i = 0; i < 4; ++i) {
        const TALAudioBuffer block = SineBlock(i * 1024);
        played.push_back(block.ReadPointer());
        Source.Out.SendBlock(block);
    }
    ASSERT_TRUE(listener.WaitCount<TOWSuppliedBufferOperation>(4));
    EXPECT_EQ(BlocksIn(listener.Log()), played) << "the same blocks, in order";

    // Held: what the device takes meanwhile waits, and a seek drops it unheard.
    Source.Out.Notify(MakeNotify<HoldDeviceOperation>(true));
    for (std::uint64_t i = 4; i < 7; ++i)
        Source.Out.SendBlock(SineBlock(i * 1024));
    ASSERT_TRUE(Out.WaitForDelivered(7, 5s)) << "a held device still takes what fits";
    Source.Out.Notify(MakeNotify<DropQueuedOperation>());
    ASSERT_TRUE(listener.WaitCount<DropQueuedOperation>(1));
    Source.Out.Notify(MakeNotify<HoldDeviceOperation>(false));
    const TALAudioBuffer after = SineBlock(0);
    played.push_back(after.ReadPointer());
    Source.Out.SendBlock(after);
    ASSERT_TRUE(listener.WaitCount<TOWSuppliedBufferOperation>(5));
    EXPECT_EQ(BlocksIn(listener.Log()), played) << "none of the dropped blocks";
    Out.HeardOutputPin().DisconnectAll();
}

} // namespace
} // namespace kelvaton::test

namespace kelvaton::test {
namespace {

// A device held and then stopped (a new announcement, as a new row's) plays again from the next
// resume: the listeners get its blocks again as they are heard, not never.
TEST_F(OutputFixture, AfterAHeldDeviceIsStoppedTheListenersGetWhatPlaysNext) {
    KELVATON_REQUIRE_SOUND_SERVER();
    RecordingSink listener;
    Out.HeardOutputPin().Connect(listener.In);
    Announce();
    Resume();
    Source.Out.Notify(MakeNotify<HoldDeviceOperation>(true));
    Announce(); // stops what played, held as it was
    Resume();
    ASSERT_TRUE(Out.DeviceRunning());
    ASSERT_FALSE(Out.DevicePaused());
    for (std::uint64_t i = 0; i < 3; ++i)
        Source.Out.SendBlock(SineBlock(i * 1024));
    EXPECT_TRUE(listener.WaitCount<TOWSuppliedBufferOperation>(3, 10s));
    Out.HeardOutputPin().DisconnectAll();
}

} // namespace
} // namespace kelvaton::test

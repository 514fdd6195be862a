#include "TestStages.h"
#include "WindowMixer.h"

#include "audio/ALAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>

namespace kelvaton::test {
namespace {

// A mixer whose clock is driven by the test: it records the period it asked for and ticks only when
// the test calls Tick().
class HandClockedMixer : public TALAudioMixer {
public:
    ~HandClockedMixer() override = default;
    std::uint32_t AskedPeriod = 0;
    int Subscriptions = 0;

protected:
    std::unique_ptr<ClockSubscription> SubscribeClock(std::uint32_t periodMs,
                                                      std::function<void()>) override {
        AskedPeriod = periodMs;
        ++Subscriptions;
        return nullptr;
    }
};

TALAudioBuffer MakeBlock(std::uint32_t frames, std::uint32_t rate, std::uint32_t channels, std::uint32_t bits,
                         const std::function<std::int64_t(std::uint32_t, std::uint32_t)>& sample) {
    TALAudioBuffer b(rate, PlainChannelMask(channels), frames, channels, bits);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            b.WriteSample(f, c, sample(f, c));
    return b;
}

// The main window's mixer (ConnectAsTheWindow), input 0 fed by a player stand-in, the output to a
// recording sink.
class Mixer : public ::testing::Test {
protected:
    Mixer() { ConnectAsTheWindow(Mix, Player.Out, Out.In); }
    void Announce(std::uint32_t rate, std::uint32_t channels = 2, std::uint32_t bits = 16) {
        Player.Out.Notify(MakeNotify<TOWStartWaveOperation>(
            MakeFormatRecord(rate, PlainChannelMask(channels), channels, bits), 0, 100.0));
    }
    std::vector<TALAudioBuffer> Blocks() const {
        std::vector<TALAudioBuffer> blocks;
        for (const auto& n : Out.Received())
            if (const auto* b = n->As<TOWSuppliedBufferOperation>())
                blocks.push_back(b->Buffer());
        return blocks;
    }
    static bool Silent(const TALAudioBuffer& b) {
        for (std::size_t i = 0; i < b.DataSize(); ++i)
            if (b.ReadPointer()[i] != 0)
                return false;
        return true;
    }

    SourceStage Player;
    HandClockedMixer Mix;
    SinkStage Out;
};

TEST_F(Mixer, FirstStartAnnouncesTheOutputFormatAndSubscribesTheClock) {
    EXPECT_FALSE(Mix.Started());
    Announce(44100);
    EXPECT_TRUE(Mix.Started());
    EXPECT_EQ(Mix.AskedPeriod, 23u);
    EXPECT_EQ(Mix.InputBlockLength(0), 1024u);
    auto got = Out.Received();
    ASSERT_EQ(got.size(), 1u);
    const auto* start = got[0]->As<TOWStartWaveOperation>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->Format(), MakeFormatRecord(44100, 3, 2, 16));
    EXPECT_EQ(start->BlockLength(), 0u);
    EXPECT_EQ(start->Rate(), 44100.0);
    // A second start (the next song) announces nothing new and keeps the one clock.
    Announce(44100);
    EXPECT_EQ(Out.Received().size(), 1u);
    EXPECT_EQ(Mix.Subscriptions, 1);
}

TEST_F(Mixer, CoefficientIsAPlainRoundHalfEvenMultiplication) {
    const std::int64_t inputs[] = {0, 5, 15, 25, 35, -5, -15, -25, 32767, -32767, 1234};
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [&](std::uint32_t f, std::uint32_t c) {
        return c == 0 ? inputs[f % std::size(inputs)] : -inputs[f % std::size(inputs)];
    }));
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u); // the arrival completed a block: mixed at once
    for (std::uint32_t f = 0; f < std::size(inputs); ++f) {
        const double x = static_cast<double>(inputs[f]);
        EXPECT_EQ(blocks[0].ReadSample(f, 0), std::nearbyint(x * 0.1)) << x;
        EXPECT_EQ(blocks[0].ReadSample(f, 1), std::nearbyint(-x * 0.1)) << -x;
    }
    // A coefficient above 1 wraps, like the plain multiplication it is.
    Mix.Channel(0).SetCoeficient(2.0);
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 20000; }));
    EXPECT_EQ(Blocks().back().ReadSample(0, 0), 40000 - 65536);
}

// A file's level (ReplayGain) comes before the master coefficient: the product of both is rounded
// once and held inside the sample range, where a plain coefficient alone would wrap.
TEST_F(Mixer, AFilesGainScalesBeforeTheCoefficientAndIsHeldInsideTheRange) {
    struct Case {
        const char* Name;
        double Gain, Coefficient;
        std::int64_t In, Out;
    };
    const Case cases[] = {
        {"Half", 0.5, 1.0, 1001, 500}, // round half to even: 500.5 -> 500
        {"HalfOfTheMaster", 0.5, 0.1, 10000, 500},
        {"Louder", 2.0, 1.0, 1000, 2000},
        {"HeldAtTheTop", 2.0, 1.0, 20000, 32767},
        {"HeldAtTheBottom", 2.0, 1.0, -20000, -32768},
        {"OneLeavesTheCoefficientAlone", 1.0, 2.0, 20000, 40000 - 65536},
    };
    Announce(44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Mix.Channel(0).SetGain(c.Gain);
        Mix.Channel(0).SetCoeficient(c.Coefficient);
        Player.Out.SendBlock(
            MakeBlock(1024, 44100, 2, 16, [&](std::uint32_t, std::uint32_t) { return c.In; }));
        const TALAudioBuffer b = Blocks().back();
        EXPECT_EQ(b.ReadSample(0, 0), c.Out);
        EXPECT_EQ(b.ReadSample(1023, 1), c.Out);
    }
}

// A joined file's level starts at its first frame: the first block whose time goes back before the
// end of the one before it. A move of the source (a drop) or a new start is no join.
TEST_F(Mixer, TheNextFilesGainStartsAtItsFirstFrame) {
    Mix.Channel(0).SetCoeficient(1.0);
    Announce(44100);
    Mix.Channel(0).SetGain(0.5);
    Mix.Channel(0).SetNextGain(0.25);
    const auto stamped = [](std::uint32_t frames, std::int64_t start) {
        TALAudioBuffer b = MakeBlock(frames, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 4000; });
        b.SetTimeStamp(true, start, start + frames * 10'000'000LL / 44100);
        return b;
    };
    // The first file: 1500 frames; after a drop (a seek) its blocks start earlier: still that file.
    Player.Out.SendBlock(stamped(1000, 5'000'000));
    Player.Out.Notify(MakeNotify<DropQueuedOperation>());
    Player.Out.SendBlock(stamped(1000, 1'000'000));
    Player.Out.SendBlock(stamped(500, 1'000'000 + 1000 * 10'000'000LL / 44100));
    // The joined file starts again at 0.
    Player.Out.SendBlock(stamped(1000, 0));
    Player.Out.SendBlock(stamped(1000, 1000 * 10'000'000LL / 44100));
    const std::vector<TALAudioBuffer> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (std::uint32_t f = 0; f < 1024; ++f) {
        ASSERT_EQ(blocks[0].ReadSample(f, 0), 2000) << f;
        ASSERT_EQ(blocks[1].ReadSample(f, 1), f < 1500 - 1024 ? 2000 : 1000) << f;
        ASSERT_EQ(blocks[2].ReadSample(f, 0), 1000) << f;
    }
    EXPECT_EQ(Mix.Channel(0).Gain(), 0.25);
    EXPECT_FALSE(Mix.Channel(0).NextGain()) << "taken up by the join";

    // A new start of the input begins a new run of times: no join, whatever the times.
    Mix.Channel(0).SetNextGain(1.0);
    Announce(44100);
    Player.Out.SendBlock(stamped(1024, 0));
    EXPECT_EQ(Blocks().back().ReadSample(0, 0), 1000);
    EXPECT_EQ(Mix.Channel(0).NextGain(), 1.0);
}

// "Limit peaks" in the gain path: a full-scale tone at +6 dB is clamped flat without it and held
// inside the range by the limiter with it; a quieter tone at the same level comes out sample for
// sample as the clamp has it either way, also once the limiter has let go after a loud passage.
TEST_F(Mixer, LimitPeaksHoldsAFilesLevelPastFullScaleInsideAndLeavesQuieterSoundAsItWas) {
    Mix.Channel(0).SetCoeficient(1.0);
    Mix.Channel(0).SetGain(2.0);
    Announce(44100);
    const auto tone = [](std::size_t block, double amplitude) {
        return MakeBlock(1024, 44100, 2, 16, [=](std::uint32_t f, std::uint32_t c) {
            const double t = static_cast<double>(block * 1024 + f) / 44100;
            return static_cast<std::int64_t>(
                std::nearbyint(amplitude * 32767 * std::sin(2 * M_PI * (c == 0 ? 1000 : 700) * t)));
        });
    };
    // The sample the clamp stores for x at a level of 2.
    const auto clampedAt2 = [](std::int64_t x) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(x * 2.0)), -32768, 32767);
    };
    const auto send = [&](const TALAudioBuffer& in) {
        Player.Out.SendBlock(in);
        return Blocks().back();
    };
    const auto asClamped = [&](const TALAudioBuffer& in, const TALAudioBuffer& out) {
        for (std::uint32_t f = 0; f < 1024; ++f)
            for (std::uint32_t c = 0; c < 2; ++c)
                if (out.ReadSample(f, c) != clampedAt2(in.ReadSample(f, c)))
                    return false;
        return true;
    };
    // The longest run of samples at full scale on the left, and the loudest sample.
    struct Crests {
        std::size_t Longest = 0;
        std::int64_t Peak = 0;
    };
    const auto crests = [](const std::vector<TALAudioBuffer>& blocks) {
        Crests got;
        std::size_t run = 0;
        for (const TALAudioBuffer& b : blocks)
            for (std::uint32_t f = 0; f < b.SampleCount(); ++f) {
                const std::int64_t v = b.ReadSample(f, 0);
                got.Peak = std::max(got.Peak, std::abs(v));
                run = v >= 32767 || v <= -32768 ? run + 1 : 0;
                got.Longest = std::max(got.Longest, run);
            }
        return got;
    };
    std::size_t block = 0;
    for (const bool limit : {false, true}) {
        SCOPED_TRACE(limit ? "limiting peaks" : "clamping");
        Mix.SetLimitPeaks(limit);
        EXPECT_EQ(Mix.LimitPeaks(), limit);
        for (const std::size_t end = block + 3; block < end; ++block) {
            const TALAudioBuffer in = tone(block, 0.4);
            ASSERT_TRUE(asClamped(in, send(in))) << "quiet block " << block;
        }
        std::vector<TALAudioBuffer> loud;
        for (const std::size_t end = block + 10; block < end; ++block)
            loud.push_back(send(tone(block, 1.0)));
        const Crests got = crests(loud);
        if (limit) {
            EXPECT_LE(got.Longest, 2u) << "no crest is flattened";
            EXPECT_GE(got.Peak, 32000) << "the crests still reach full scale";
        } else {
            EXPECT_GT(got.Longest, 10u) << "the crests are clamped flat";
        }
        // The limiter lets go within a second; from then on the quiet tone is as the clamp has it.
        bool same = false;
        for (const std::size_t end = block + 44; block < end && !same; ++block) {
            const TALAudioBuffer in = tone(block, 0.4);
            same = asClamped(in, send(in));
        }
        ASSERT_TRUE(same) << "the level came back";
        for (const std::size_t end = block + 3; block < end; ++block) {
            const TALAudioBuffer in = tone(block, 0.4);
            ASSERT_TRUE(asClamped(in, send(in))) << "block " << block << " after the release";
        }
    }
}

TEST_F(Mixer, MutedInputGivesSilentBlocksThatKeepFlowing) {
    Mix.Channel(0).SetEnabled(false);
    Announce(44100);
    for (int i = 0; i < 3; ++i)
        Player.Out.SendBlock(
            MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 1000; }));
    Player.Out.SendEndStop();
    Mix.Tick(); // after the stop: silence from the clock as well
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    for (const auto& b : blocks) {
        EXPECT_TRUE(Silent(b));
        EXPECT_EQ(b.SampleCount(), 1024u);
    }
}

TEST_F(Mixer, ResumeFollowsTheSecondOutputBlockOncePerOutputStream) {
    Announce(44100);
    for (int i = 0; i < 4; ++i)
        Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 1; }));
    std::vector<std::string> kinds;
    for (const auto& n : Out.Received())
        kinds.push_back(n->Is<TOWStartWaveOperation>()        ? "start"
                        : n->Is<TOWSuppliedBufferOperation>() ? "block"
                        : n->Is<TOWSLResumeOperation>()       ? "resume"
                                                              : "other");
    EXPECT_EQ(kinds, (std::vector<std::string>{"start", "block", "block", "resume", "block", "block"}));
    Mix.SetBuffersAhead(0);
    EXPECT_EQ(Mix.BuffersAhead(), 1u);
}

TEST_F(Mixer, AfterAStopAt44100SilentBlocksKeepFlowingAndANewStartResumesMixing) {
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(1500, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 100; }));
    Player.Out.SendEndStop();
    Mix.Tick(); // the 476-frame remainder is not a block: silence
    Mix.Tick();
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].ReadSample(0, 0), 10);
    EXPECT_TRUE(Silent(blocks[1]));
    EXPECT_TRUE(Silent(blocks[2]));
    EXPECT_EQ(Out.Count<TOWStopOperation>(), 0u);

    // The next song: no new announcement downstream; the remainder comes first.
    const std::size_t starts = Out.Count<TOWStartWaveOperation>();
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 200; }));
    Player.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    Mix.Tick(); // 476 + 1024 queued, BuffersAhead x 1024 reached: the refill ends
    EXPECT_EQ(Out.Count<TOWStartWaveOperation>(), starts);
    blocks = Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[3].ReadSample(475, 0), 10);
    EXPECT_EQ(blocks[3].ReadSample(476, 0), 20);
}

TEST_F(Mixer, PausedInputUsesUpFullBlocksThenHoldsTheMix) {
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(3000, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 50; }));
    EXPECT_EQ(Blocks().size(), 1u);
    Player.Out.Notify(MakeNotify<TOWSLPauseOperation>());
    Mix.Tick(); // a second full block is still queued
    Mix.Tick(); // 952 frames: held
    Mix.Tick();
    EXPECT_EQ(Blocks().size(), 2u);
    Player.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    Player.Out.SendBlock(MakeBlock(100, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 50; }));
    EXPECT_EQ(Blocks().size(), 3u);
}

// A source that has moved or stopped has what it queued here dropped (nothing of it is mixed any
// more) and the drop goes on to the stages after us; a hold of the device just passes through.
TEST_F(Mixer, ADropEmptiesTheInputAndGoesOnAndAHoldPassesThrough) {
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(3000, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 50; }));
    ASSERT_EQ(Blocks().size(), 1u);
    ASSERT_EQ(Mix.QueuedFrames(0), 3000u - 1024u);
    Player.Out.Notify(MakeNotify<DropQueuedOperation>());
    EXPECT_EQ(Mix.QueuedFrames(0), 0u);
    EXPECT_EQ(Out.Count<DropQueuedOperation>(), 1u);
    Mix.Tick(); // the second block that was queued is gone: nothing to mix
    EXPECT_EQ(Blocks().size(), 1u);
    Player.Out.Notify(MakeNotify<HoldDeviceOperation>(true));
    Player.Out.Notify(MakeNotify<HoldDeviceOperation>(false));
    EXPECT_EQ(Out.Count<HoldDeviceOperation>(), 2u);
}

TEST_F(Mixer, InputAt48000IsResampledAndDroppedAfterItsStop) {
    Announce(48000);
    EXPECT_EQ(Mix.InputBlockLength(0), 1115u);
    Player.Out.SendBlock(
        MakeBlock(1115, 48000, 2, 16, [](std::uint32_t f, std::uint32_t) { return f * 10; }));
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].SampleCount(), 1024u);
    EXPECT_EQ(blocks[0].SampleRate(), 44100u);
    double position = 0;
    for (std::uint32_t k = 0; k < 1024; ++k, position += 1115.0 / 1024) {
        const auto index =
            std::min<std::uint32_t>(1114, static_cast<std::uint32_t>(std::nearbyint(position)));
        ASSERT_EQ(blocks[0].ReadSample(k, 0), std::nearbyint(index * 10 * 0.1)) << k;
    }
    Player.Out.SendEndStop();
    Mix.Tick(); // one silent block, and the input leaves the mix
    Mix.Tick();
    Mix.Tick();
    blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(Silent(blocks[1]));
    Announce(48000); // starting again brings it back
    Player.Out.SendBlock(MakeBlock(1115, 48000, 2, 16, [](std::uint32_t, std::uint32_t) { return 0; }));
    Mix.Tick();
    EXPECT_GT(Blocks().size(), 2u);
}

TEST_F(Mixer, InputAt22050RepeatsSamplesByRoundHalfEven) {
    Mix.Channel(0).SetCoeficient(1.0);
    Announce(22050);
    EXPECT_EQ(Mix.InputBlockLength(0), 512u);
    Player.Out.SendBlock(MakeBlock(512, 22050, 2, 16, [](std::uint32_t f, std::uint32_t) { return f; }));
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const std::int64_t expected[] = {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6};
    for (std::uint32_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(blocks[0].ReadSample(k, 0), expected[k]) << k;
    EXPECT_EQ(blocks[0].ReadSample(1023, 1), 511);
}

// A mono recording is heard from both speakers at its own level, whatever speaker its mask names,
// also when the mixer converts its rate.
TEST_F(Mixer, MonoInputFillsBothChannelsAtItsLevel) {
    Mix.Channel(0).SetCoeficient(1.0);
    for (const std::uint32_t rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        Announce(rate, 1);
        const std::uint32_t frames = rate == 44100 ? 1024 : 512;
        Player.Out.SendBlock(
            MakeBlock(frames, rate, 1, 16, [](std::uint32_t, std::uint32_t) { return 777; }));
        auto blocks = Blocks();
        ASSERT_FALSE(blocks.empty());
        for (std::uint32_t f = 0; f < 1024; f += 100) {
            EXPECT_EQ(blocks.back().ReadSample(f, 0), 777);
            EXPECT_EQ(blocks.back().ReadSample(f, 1), 777);
        }
    }
}

TEST_F(Mixer, OtherWidthsAreConvertedAndTwoInputsAreSummed) {
    SourceStage second;
    second.Out.Connect(Mix.InputPin(1));
    Mix.Channel(0).SetCoeficient(1.0);
    Mix.Channel(1).SetCoeficient(0.5);
    Announce(44100, 2, 8);
    second.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 24), 0, 100.0));
    second.Out.SendBlock(
        MakeBlock(2048, 44100, 2, 24, [](std::uint32_t, std::uint32_t) { return 0x100000; }));
    EXPECT_TRUE(Blocks().empty()); // input 0 is active and has nothing yet: it holds the mix back
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 8, [](std::uint32_t, std::uint32_t) { return 128; }));
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    // 8-bit 128 -> 128 (v x 257 - 32768); 24-bit 0x100000 -> 4095 -> x 0.5 = 2048 (half to even).
    EXPECT_EQ(blocks[0].ReadSample(0, 0), 128 + 2048);
    EXPECT_EQ(blocks[0].ContainerBits(), 16u);
    // 16-bit sums saturate.
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 8, [](std::uint32_t, std::uint32_t) { return 255; }));
    EXPECT_EQ(Blocks().back().ReadSample(0, 1), 32767);
}

TEST_F(Mixer, WaitForDataBeforeStartHoldsEverythingUntilThatInputResumes) {
    Mix.Channel(0).SetWaitForDataBefore(TALAudioMixerChannelWaitType::cwStart);
    Announce(44100);
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 10; }));
    EXPECT_TRUE(Blocks().empty());
    Player.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    Player.Out.SendBlock(MakeBlock(1024, 44100, 2, 16, [](std::uint32_t, std::uint32_t) { return 10; }));
    EXPECT_EQ(Blocks().size(), 1u); // one block per mixing step
    Mix.Tick();
    EXPECT_EQ(Blocks().size(), 2u);
}

TEST_F(Mixer, PacingTicksAreDistributedByInputRate) {
    Announce(22050); // half the output rate: every second tick goes up
    const std::size_t before = Player.UpstreamSnapshot().size();
    for (int i = 0; i < 10; ++i)
        Out.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&Out));
    EXPECT_EQ(Player.UpstreamSnapshot().size() - before, 5u);
}

// The mixer's clock is the device's: it claims its source's pump request itself (the request goes
// no further) and tells the source, with a tick per mixed block, how many frames it took. The
// source's arrivals then are no clock: they mix nothing the clock has not asked for.
TEST_F(Mixer, ItPacesItsSourceWithTheFramesEachBlockTook) {
    auto request = MakeNotify<TOWPumpRequestOperation>(&Player, 1.0, 5);
    Out.OnReceive = [&](const NotifyPtr& n) {
        if (const auto* r = n->As<TOWPumpRequestOperation>())
            r->Claim(Out, 0);
    };
    Player.Out.Notify(request);
    EXPECT_EQ(request->PacingStage(), &Mix);
    EXPECT_TRUE(request->PacerTellsTaken());

    Announce(22050);
    for (int i = 0; i < 4; ++i)
        Player.Out.SendBlock(MakeBlock(512, 22050, 2, 16, [](std::uint32_t, std::uint32_t) { return 10; }));
    EXPECT_TRUE(Blocks().empty()) << "arrivals of a paced source are not a clock";
    const std::size_t before = Player.UpstreamSnapshot().size();
    Mix.Tick();
    Mix.Tick();
    Mix.Tick();
    ASSERT_EQ(Blocks().size(), 3u);
    std::vector<std::uint32_t> told;
    for (std::size_t i = before; i < Player.UpstreamSnapshot().size(); ++i)
        if (const auto* tick = Player.UpstreamSnapshot()[i]->As<TOWMasterPumpOperation>()) {
            EXPECT_EQ(tick->PacingStage(), &Mix);
            told.push_back(tick->Frames());
        }
    EXPECT_EQ(told, (std::vector<std::uint32_t>{512, 512, 512}));

    // A clock tick that finds too little queued is made up by the next arrival, and only that one.
    Mix.Tick(); // the last 512 frames: one block
    Mix.Tick(); // nothing left: owed
    EXPECT_EQ(Blocks().size(), 4u);
    Player.Out.SendBlock(MakeBlock(512, 22050, 2, 16, [](std::uint32_t, std::uint32_t) { return 10; }));
    EXPECT_EQ(Blocks().size(), 5u);
    Player.Out.SendBlock(MakeBlock(512, 22050, 2, 16, [](std::uint32_t, std::uint32_t) { return 10; }));
    EXPECT_EQ(Blocks().size(), 5u);
}

TEST_F(Mixer, StartPumpBeforeTheStartBecomesOurOwnPumpRequestAfterIt) {
    Player.Out.Notify(MakeNotify<TOWStartPumpOperation>());
    EXPECT_TRUE(Out.Received().empty());
    Announce(44100);
    auto got = Out.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0]->Is<TOWStartWaveOperation>());
    ASSERT_TRUE(got[1]->Is<TOWPumpRequestOperation>());
    EXPECT_EQ(got[1]->As<TOWPumpRequestOperation>()->Requester(), nullptr);
    Player.Out.Notify(MakeNotify<TOWStartPumpOperation>()); // once started: passed on
    EXPECT_TRUE(Out.Received().back()->Is<TOWStartPumpOperation>());
}

TEST_F(Mixer, TheLastKnownInputStoppingStopsTheOutputStream) {
    Announce(48000);
    Player.Out.SendEndStop();
    Mix.Tick(); // the failed take drops the input: no input knows its format any more
    Player.Out.SendEndStop();
    EXPECT_FALSE(Mix.Started());
    EXPECT_EQ(Out.Count<TOWStopOperation>(), 1u);
    Announce(44100); // a new life of the output stream: announced again, new clock
    EXPECT_TRUE(Mix.Started());
    EXPECT_EQ(Out.Count<TOWStartWaveOperation>(), 2u);
    EXPECT_EQ(Mix.Subscriptions, 2);
}

TEST_F(Mixer, FormatChangeWhileStartedRecomputesBlockLengths) {
    Announce(48000);
    Mix.AudioFormat().SetBufferSize(512);
    EXPECT_EQ(Mix.InputBlockLength(0), 557u); // round(512 x 48000 / 44100) = 557.28
    EXPECT_EQ(Out.Count<TOWStartWaveOperation>(), 1u);
}

// The real shared clock: blocks flow by themselves, about every 23 ms, and stop with the mixer.
TEST(MixerClock, AStartedMixerSendsBlocksOnTheSharedClock) {
    SourceStage player;
    std::mutex mutex;
    std::condition_variable arrived;
    int blocks = 0;
    {
        TALAudioMixer mix;
        mix.AudioFormat().SetSampleRate(44100);
        mix.SetBuffersAhead(1);
        mix.AddChannel();
        SinkStage out;
        out.OnReceive = [&](const NotifyPtr& n) {
            if (n->Is<TOWSuppliedBufferOperation>()) {
                std::lock_guard lock(mutex);
                ++blocks;
                arrived.notify_all();
            }
        };
        player.Out.Connect(mix.InputPin(0));
        mix.OutputPin().Connect(out.In);
        player.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 100.0));
        player.Out.SendEndStop(); // stopped input at the output rate: silence on every tick
        EXPECT_EQ(mix.ClockPeriodMs(), 23u);
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return blocks >= 5; }));
        lock.unlock();
        EXPECT_EQ(SharedClock::RunningTimers(), 1u);
        out.OnReceive = nullptr;
    }
    EXPECT_EQ(SharedClock::RunningTimers(), 0u);
}

TEST(SharedClock, SubscribersOfOnePeriodShareOneThreadAndMissedTicksRunBackToBack) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Clock::time_point> calls;
    auto busy = SharedClock::Subscribe(10, [&] {
        std::unique_lock lock(mutex);
        calls.push_back(Clock::now());
        wake.notify_all();
        if (calls.size() == 1) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a tick that overruns
        }
    });
    auto other = SharedClock::Subscribe(10, [] {});
    auto slower = SharedClock::Subscribe(37, [] {});
    EXPECT_EQ(SharedClock::RunningTimers(), 2u);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= 12; }));
        // The ~9 periods missed during the overrun came back to back, not 10 ms apart.
        EXPECT_LT(calls[9] - calls[1], std::chrono::milliseconds(50));
    }
    busy->CancelAndWait();
    other.reset();
    EXPECT_EQ(SharedClock::RunningTimers(), 1u);
    slower.reset();
    EXPECT_EQ(SharedClock::RunningTimers(), 0u);
}

// A device that takes over the clock: from the tick that takes the drive on, the ticks run on the
// device's thread when it asks (TickHere), and the clock's own thread stays still while the device
// keeps asking; a device that stops asking gets a tick of the clock's own after DriveSilence;
// letting go gives the clock back its deadlines. No drive can be taken outside a tick.
TEST(SharedClock, ADrivenClockTicksOnTheDevicesThreadAndLettingGoGivesItsDeadlinesBack) {
    EXPECT_EQ(SharedClock::DriveThisClock(), nullptr);
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable wake;
    const std::thread::id device = std::this_thread::get_id();
    int ticks = 0;
    int ownTicks = 0;         // ticks on the clock's own thread after the drive was taken
    bool drivenInside = true; // every tick run here could take a drive of its own clock
    std::unique_ptr<ClockDrive> drive;
    auto sub = SharedClock::Subscribe(200, [&] {
        const bool here = std::this_thread::get_id() == device;
        const bool canDrive = SharedClock::DriveThisClock() != nullptr;
        std::lock_guard lock(mutex);
        if (!drive)
            drive = SharedClock::DriveThisClock();
        else if (!here)
            ++ownTicks;
        drivenInside = drivenInside && canDrive;
        ++ticks;
        wake.notify_all();
    });
    auto waitFor = [&](int n) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(20), [&] { return ticks >= n; });
    };
    ASSERT_TRUE(waitFor(1)); // the first tick comes on the clock's own deadline and takes the drive
    ClockDrive* d = nullptr;
    {
        std::lock_guard lock(mutex);
        ASSERT_NE(drive, nullptr);
        d = drive.get();
    }
    // The device asks every 50 ms for a second: every tick runs here, at once. The clock's own
    // thread may tick only after a gap of DriveSilence between two requests (a stalled machine).
    int longGaps = 0;
    auto last = Clock::now();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(d->TickHere());
        const auto now = Clock::now();
        longGaps += now - last >= SharedClock::DriveSilence;
        last = now;
        {
            std::unique_lock lock(mutex);
            EXPECT_GE(ticks, 2 + i); // run before TickHere returned
            wake.wait_for(lock, std::chrono::milliseconds(50), [] { return false; });
        }
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_LE(ownTicks, longGaps);
        EXPECT_TRUE(drivenInside);
        // The device stops asking: the clock ticks once on its own after DriveSilence.
        const int before = ownTicks;
        EXPECT_TRUE(wake.wait_for(lock, std::chrono::seconds(20), [&] { return ownTicks > before; }));
        drive.reset();
    }
    int settled = 0;
    {
        std::lock_guard lock(mutex);
        settled = ticks;
    }
    ASSERT_TRUE(waitFor(settled + 1)) << "no deadline after letting go";
    sub->CancelAndWait();
}

} // namespace
} // namespace kelvaton::test

#include "StreamFixtures.h"

#include "CaseName.h"
#include "meters/ALPPMMeter.h"
#include "meters/ALVUMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace kelvaton::test {
namespace {

struct Event {
    int Channel;
    double Value;
    double Maximum;
};

// One meter fed by a hand-driven source, with its value-change events recorded.
template <class Meter> class MeterRig {
public:
    MeterRig() {
        meter = std::make_unique<Meter>(poster);
        meter->SetOnValueChange([this](TALCommonMeter& sender, int channel, double value, double maximum) {
            EXPECT_EQ(&sender, meter.get());
            events.push_back({channel, value, maximum});
        });
        source.Out.Connect(meter->InputPin());
    }
    ~MeterRig() { source.Out.DisconnectAll(); }

    // Sends frames of a signal in blocks of blockFrames; value(frame index in stream, channel).
    void Feed(std::uint32_t frames, std::uint32_t blockFrames,
              const std::function<std::int64_t(std::uint64_t, std::uint32_t)>& value) {
        while (frames > 0) {
            const std::uint32_t n = std::min(frames, blockFrames);
            const std::uint64_t first = sent;
            ASSERT_TRUE(source.Send(
                MakeBlock(format, n, [&](std::uint32_t f, std::uint32_t c) { return value(first + f, c); })));
            sent += n;
            frames -= n;
        }
    }
    void Start(const FormatRecord& f) {
        format = f;
        sent = 0;
        source.Start(f);
    }

    ManualPoster poster;
    TestSource source;
    std::unique_ptr<Meter> meter;
    std::vector<Event> events;
    FormatRecord format{};
    std::uint64_t sent = 0;
};

std::int64_t Sine16(double amplitude, double frequency, double rate, std::uint64_t i) {
    return std::lround(amplitude *
                       std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
}

// ---- Periods in stream time ----

struct FirstPeriodCase {
    const char* Name;
    bool Vu;
    std::uint32_t Period;
    int FirstBlock; // 1-based block that completes the first period
};

class FirstMeasurement : public testing::TestWithParam<FirstPeriodCase> {};

// With the mixer's 1024-frame blocks at 44100 Hz the PPM meter (4410 frames) first measures on the
// fifth block and the VU meter (8820 frames) on the ninth; after that a block completes at most one
// period.
TEST_P(FirstMeasurement, ComesWithTheBlockThatExceedsOnePeriod) {
    const FirstPeriodCase c = GetParam();
    ManualPoster poster;
    TestSource source;
    std::unique_ptr<TALCommonMeter> meter;
    if (c.Vu)
        meter = std::make_unique<TALVUMeter>(poster);
    else
        meter = std::make_unique<TALPPMMeter>(poster);
    meter->SetPeriod(c.Period);
    source.Out.Connect(meter->InputPin());
    const FormatRecord format = Format(44100, 2, 16);
    source.Start(format);

    std::uint64_t frame = 0;
    int firstBlock = 0;
    int periods = 0;
    for (int block = 1; block <= 200; ++block) {
        source.Send(MakeBlock(format, 1024, [&](std::uint32_t f, std::uint32_t) {
            return Sine16(10000.0, 440.0, 44100.0, frame + f);
        }));
        frame += 1024;
        const std::size_t posted = poster.Pending();
        EXPECT_LE(posted, 1u) << "block " << block;
        if (posted > 0 && firstBlock == 0)
            firstBlock = block;
        periods += poster.Drain();
    }
    EXPECT_EQ(firstBlock, c.FirstBlock);
    const std::int64_t p = c.Period * 441 / 10;
    EXPECT_EQ(periods, (200 * 1024 - 1) / p);
    source.Out.DisconnectAll();
}

INSTANTIATE_TEST_SUITE_P(MainWindowMeters, FirstMeasurement,
                         testing::Values(FirstPeriodCase{"PPM", false, 100, 5},
                                         FirstPeriodCase{"VU", true, 200, 9}),
                         CaseName());

// P = 10 frames at 1000 Hz and 10 ms. Exactly P + ReadOffset frames queued measure nothing; one more
// frame makes a period. A block read to its end stays queued until a later fill needs frames beyond it.
TEST(MeterPeriods, NeedStrictlyMoreThanOnePeriodQueued) {
    MeterRig<TALVUMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stQueue);
    rig.meter->SetPeriod(10);
    rig.Start(Format(1000, 1, 16));
    const auto loud = [](std::uint64_t i, std::uint32_t) -> std::int64_t { return i % 2 ? 1000 : -1000; };

    rig.Feed(10, 10, loud);
    rig.poster.Drain();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.meter->QueuedFrames(), 10);
    EXPECT_EQ(rig.meter->ReadOffset(), 0);

    rig.Feed(1, 1, loud);
    rig.poster.Drain();
    EXPECT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.meter->QueuedFrames(), 11) << "the first block is read to its end but still queued";
    EXPECT_EQ(rig.meter->ReadOffset(), 10);

    rig.Feed(9, 9, loud); // 20 queued, P + ReadOffset = 20: not yet
    rig.poster.Drain();
    EXPECT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.meter->QueuedFrames(), 20);

    rig.Feed(1, 1, loud); // 21: the second period takes the 1- and 9-frame blocks, dropping the first two
    rig.poster.Drain();
    EXPECT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.meter->QueuedFrames(), 10);
    EXPECT_EQ(rig.meter->ReadOffset(), 9);
}

TEST(MeterPeriods, ShortPeriodIsOneFrame) {
    MeterRig<TALVUMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stQueue);
    rig.meter->SetPeriod(1); // 1 ms x 800 Hz < 1000: one frame
    rig.Start(Format(800, 1, 16));
    rig.Feed(5, 5, [](std::uint64_t i, std::uint32_t) -> std::int64_t { return i == 1 ? 100 : 0; });
    rig.poster.Drain();
    // Four one-frame periods (the fifth frame waits for one more). The filter delays the impulse by
    // one sample: levels 0, 0, 100, then its small negative tail.
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].Value, 100.0);
    EXPECT_GT(rig.events[1].Value, 0.0);
    EXPECT_LT(rig.events[1].Value, 100.0);
    EXPECT_EQ(rig.meter->ReadOffset(), 4);
}

// ---- Levels ----

// 8-bit silence (every byte 128): the first 200 ms period reads the filter's start-up transient,
// about 18; every later period reads 0, and equal consecutive levels fire the event once.
TEST(VUMeter, EightBitSilenceReadsTheTransientThenZero) {
    for (TSLSynchronizeType sync : {TSLSynchronizeType::stNone, TSLSynchronizeType::stQueue}) {
        MeterRig<TALVUMeter> rig;
        rig.meter->SetPeriod(200);
        rig.meter->SetSynchronizeType(sync);
        rig.Start(Format(44100, 2, 8));
        rig.Feed(44100 * 3, 1024, [](std::uint64_t, std::uint32_t) { return 128; });
        rig.poster.Drain();
        ASSERT_EQ(rig.events.size(), 4u) << "two channels: transient, then 0 once";
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(rig.events[k].Channel, k);
            EXPECT_NEAR(rig.events[k].Value, 18.0, 0.5);
            EXPECT_EQ(rig.events[k].Maximum, 127.0);
            EXPECT_EQ(rig.events[2 + k].Channel, k);
            EXPECT_EQ(rig.events[2 + k].Value, 0.0);
        }
        EXPECT_EQ(rig.meter->OutputPin(0).Value(), 0.0);
    }
}

TEST(VUMeter, FullScaleSineReadsAbout23200) {
    MeterRig<TALVUMeter> rig;
    rig.meter->SetPeriod(200);
    rig.Start(Format(44100, 2, 16));
    rig.Feed(44100 * 2, 1024,
             [](std::uint64_t i, std::uint32_t) { return Sine16(32767.0, 1000.0, 44100.0, i); });
    rig.poster.Drain();
    ASSERT_GE(rig.events.size(), 4u);
    const Event& last = rig.events.back();
    EXPECT_NEAR(last.Value, 23200.0, 40.0);
    EXPECT_EQ(last.Maximum, 32767.0);
    EXPECT_EQ(rig.meter->Maximum(), 32767.0);
    // Levels that went through the main thread's queue are single-precision values.
    EXPECT_EQ(last.Value, static_cast<double>(static_cast<float>(last.Value)));
    EXPECT_EQ(rig.meter->OutputPin(last.Channel).Value(), last.Value);
}

struct MaximumCase {
    std::uint32_t Bits;
    double Maximum;
};

class MeterMaximum : public testing::TestWithParam<MaximumCase> {};

TEST_P(MeterMaximum, IsFullScaleOfTheWidth) {
    ManualPoster poster;
    TALPPMMeter meter(poster);
    TestSource source;
    source.Out.Connect(meter.InputPin());
    source.Start(Format(44100, 2, GetParam().Bits));
    EXPECT_EQ(meter.Maximum(), GetParam().Maximum);
    source.Out.DisconnectAll();
}

INSTANTIATE_TEST_SUITE_P(Widths, MeterMaximum,
                         testing::Values(MaximumCase{8, 127.0}, MaximumCase{16, 32767.0},
                                         MaximumCase{24, 8388607.0}, MaximumCase{32, 2147483647.0}));

// One full-scale click, then silence: one HalfLife later the PPM level is about 37 % of the click,
// and a level that falls to 0.005 or below snaps to exactly 0.
TEST(PPMMeter, FallsToAboutOneOverEAfterOneHalfLifeThenSnapsToZero) {
    MeterRig<TALPPMMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stNone);
    rig.meter->SetPeriod(100);
    EXPECT_EQ(rig.meter->HalfLife(), 1000);
    rig.Start(Format(44100, 1, 16));
    rig.Feed(44100 + 4410 + 1, 1024,
             [](std::uint64_t i, std::uint32_t) -> std::int64_t { return i == 0 ? 32767 : 0; });
    // Ten periods cover one second; the click passes the filter one sample late, at the top.
    ASSERT_GE(rig.events.size(), 10u);
    EXPECT_NEAR(rig.events[9].Value / 32767.0, 0.368, 0.003);
    for (std::size_t i = 1; i < rig.events.size(); ++i)
        EXPECT_LT(rig.events[i].Value, rig.events[i - 1].Value);

    rig.meter->SetHalfLife(10);
    rig.Feed(44100, 1024, [](std::uint64_t, std::uint32_t) { return 0; });
    EXPECT_EQ(rig.events.back().Value, 0.0);
    EXPECT_EQ(rig.meter->OutputPin(0).Value(), 0.0);
}

// ---- Synchronisation ----

// At 1000 Hz and 100 ms one 1000-frame block completes nine periods (the tenth needs one more frame).
// The signal grows from period to period so every level differs.
class SyncTypes : public testing::Test {
protected:
    void SetUp() override {
        rig.meter->SetPeriod(100);
        rig.Start(Format(1000, 2, 16));
    }
    void FeedGrowing() {
        rig.Feed(1000, 1000, [](std::uint64_t i, std::uint32_t c) -> std::int64_t {
            const std::int64_t amplitude = 100 * static_cast<std::int64_t>(i / 100 + 1) * (c + 1);
            return i % 2 ? amplitude : -amplitude;
        });
    }
    // The DC blocker's gain at half the sample rate, where the alternating signal sits.
    static double NyquistGain() { return 2.0 / (1.0 + (1.0 - 40.0 * std::numbers::pi / 1000.0)); }
    MeterRig<TALVUMeter> rig;
};

TEST_F(SyncTypes, SingleBufferPostsOnlyTheLastPeriod) {
    FeedGrowing();
    EXPECT_TRUE(rig.events.empty()) << "nothing runs on the stream thread";
    EXPECT_EQ(rig.poster.Drain(), 1);
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_NEAR(rig.events[0].Value, 900.0 * NyquistGain(), 20.0);
    EXPECT_NEAR(rig.events[1].Value, 1800.0 * NyquistGain(), 40.0);
    // No measurable period (exactly one period queued in a new stream): nothing is posted.
    rig.Start(Format(1000, 2, 16));
    rig.Feed(100, 100, [](std::uint64_t, std::uint32_t) { return 0; });
    EXPECT_EQ(rig.poster.Pending(), 0u);
}

TEST_F(SyncTypes, QueueDeliversEveryPeriodChannelsInterleaved) {
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stQueue);
    FeedGrowing();
    EXPECT_EQ(rig.poster.Drain(), 1);
    ASSERT_EQ(rig.events.size(), 18u);
    for (std::size_t i = 0; i < rig.events.size(); ++i)
        EXPECT_EQ(rig.events[i].Channel, static_cast<int>(i % 2));
    EXPECT_GT(rig.events[16].Value, rig.events[14].Value);
    // A request is posted after every block, also when it completed no period; it finds nothing.
    rig.Start(Format(1000, 2, 16));
    rig.Feed(100, 100, [](std::uint64_t, std::uint32_t) { return 0; });
    EXPECT_EQ(rig.poster.Drain(), 1);
    EXPECT_EQ(rig.events.size(), 18u);
}

TEST_F(SyncTypes, NoneReportsOnTheStreamThreadAtOnce) {
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stNone);
    FeedGrowing();
    EXPECT_EQ(rig.poster.Pending(), 0u);
    EXPECT_EQ(rig.events.size(), 18u);
}

TEST_F(SyncTypes, RestartDropsPendingLevels) {
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stQueue);
    FeedGrowing();
    rig.Start(Format(1000, 2, 16));
    rig.poster.Drain();
    EXPECT_TRUE(rig.events.empty());
}

TEST_F(SyncTypes, NoRequestRunsAfterTheMeterIsGone) {
    FeedGrowing();
    ASSERT_EQ(rig.poster.Pending(), 1u);
    rig.source.Out.DisconnectAll();
    rig.meter.reset();
    EXPECT_EQ(rig.poster.Drain(), 1);
    EXPECT_TRUE(rig.events.empty());
}

// ---- Channels ----

struct CountCase {
    int Requested;
    int Expected;
};

class CountChannelsClamp : public testing::TestWithParam<CountCase> {};

TEST_P(CountChannelsClamp, KeepsOneToThirtyTwoPins) {
    ManualPoster poster;
    TALVUMeter meter(poster);
    meter.SetCountChannels(GetParam().Requested);
    EXPECT_EQ(meter.CountChannels(), GetParam().Expected);
    EXPECT_NO_THROW(meter.OutputPin(GetParam().Expected - 1));
    EXPECT_THROW(meter.OutputPin(GetParam().Expected), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Counts, CountChannelsClamp,
                         testing::Values(CountCase{0, 1}, CountCase{40, 32}, CountCase{5, 5},
                                         CountCase{-3, 1}));

struct ChannelsCase {
    std::uint32_t StreamChannels;
    int Pins;
    std::vector<int> Reported;
};

class ReportedChannels : public testing::TestWithParam<ChannelsCase> {};

// A mono stream with two pins reports channel 0 only; six channels with two pins report 0 and 1.
TEST_P(ReportedChannels, AreThoseWithBothAPinAndAStreamChannel) {
    MeterRig<TALPPMMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stNone);
    rig.meter->SetCountChannels(GetParam().Pins);
    rig.Start(Format(44100, GetParam().StreamChannels, 16));
    rig.Feed(4411, 1024,
             [](std::uint64_t i, std::uint32_t c) -> std::int64_t { return i == 100 ? 1000 * (c + 1) : 0; });
    std::vector<int> channels;
    for (const Event& e : rig.events)
        channels.push_back(e.Channel);
    EXPECT_EQ(channels, GetParam().Reported);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReportedChannels,
                         testing::Values(ChannelsCase{1, 2, {0}}, ChannelsCase{6, 2, {0, 1}},
                                         ChannelsCase{2, 1, {0}}));

TEST(MeterChannels, OutputPinPassesChangedLevelsOn) {
    MeterRig<TALVUMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stNone);
    rig.meter->SetPeriod(200);
    ValueSink sink;
    rig.meter->OutputPin(1).Connect(sink.In);
    rig.Start(Format(44100, 2, 8));
    rig.Feed(44100, 1024, [](std::uint64_t, std::uint32_t) { return 128; });
    ASSERT_EQ(sink.Values.size(), 3u) << "the held 0 on connecting, the transient, then 0";
    EXPECT_EQ(sink.Values[0], 0.0);
    EXPECT_NEAR(sink.Values[1], 18.0, 0.5);
    EXPECT_EQ(sink.Values[2], 0.0);
    rig.meter->OutputPin(1).Disconnect(sink.In);
}

// ---- Formats it cannot read ----

TEST(MeterFormats, NothingIsMeasuredWithoutAReadableFormat) {
    MeterRig<TALVUMeter> rig;
    rig.meter->SetSynchronizeType(TSLSynchronizeType::stQueue);
    // Blocks before any start.
    rig.format = Format(44100, 2, 16);
    rig.Feed(20000, 1024, [](std::uint64_t i, std::uint32_t) -> std::int64_t { return i % 7 * 1000; });
    EXPECT_EQ(rig.meter->QueuedFrames(), 0);
    // A frame too small for its channels: never read past it.
    FormatRecord broken = Format(44100, 2, 16);
    broken.BlockAlign = 2;
    rig.source.Start(broken);
    rig.format = broken;
    rig.Feed(20000, 1024, [](std::uint64_t, std::uint32_t) -> std::int64_t { return 1000; });
    rig.poster.Drain();
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.meter->QueuedFrames(), 0);
}

// ---- Threads ----

// Blocks stream in on one thread while the main thread drains levels and changes settings, pins
// included. Run under ThreadSanitizer too.
TEST(MeterThreads, StreamAndMainThreadShareTheMeterSafely) {
    ManualPoster poster;
    TALVUMeter vu(poster);
    TALPPMMeter ppm(poster);
    TestSource source;
    source.Out.Connect(vu.InputPin());
    source.Out.Connect(ppm.InputPin());
    std::atomic<int> vuEvents{0};
    vu.SetOnValueChange([&](TALCommonMeter&, int, double, double) { ++vuEvents; });
    ppm.SetOnValueChange([](TALCommonMeter&, int, double, double) {});
    const FormatRecord format = Format(44100, 2, 16);
    source.Start(format);

    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (std::uint64_t b = 0; b < 400; ++b) {
            source.Send(MakeBlock(format, 1024, [&](std::uint32_t f, std::uint32_t) {
                return Sine16(20000.0, 1000.0, 44100.0, b * 1024 + f);
            }));
            if (b == 200)
                source.Start(format);
        }
        done = true;
    });
    for (int round = 0; !done; ++round) {
        poster.Drain();
        vu.SetPeriod(round % 2 ? 50 : 200);
        ppm.SetHalfLife(round % 3 ? 500 : 1000);
        if (round % 50 == 0) {
            vu.SetCountChannels(round % 100 ? 1 : 2);
            ppm.SetSynchronizeType(round % 100 ? TSLSynchronizeType::stQueue
                                               : TSLSynchronizeType::stSingleBuffer);
        }
        std::this_thread::yield();
    }
    stream.join();
    poster.Drain();
    EXPECT_GT(vuEvents.load(), 0);
    source.Out.DisconnectAll();
}

} // namespace
} // namespace kelvaton::test

/*
 * Runs blocks of samples through a source, the graphic equalizer and a sink, and compares what
 * arrives with a separately written FIR filter. The fixture wires the three stages; a test adds
 * bands, announces a format with Start and then sends blocks, because filtering needs a started
 * stream. Design computes the expected taps from the equalizer's current settings, and Reference
 * applies them with the same history from block to block. Changes made while streaming show only
 * in the next block, so the tests look at rebuild counts and taps around each one. The later tests
 * cover the peak limiter and setters called from another thread.
 */
#include "audio/TestStages.h"

#include "eq/ALGraphicEqualizer.h"
#include "eq/FilterDesign.h"
#include "eq/FirKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

// Blocks, the start notification, the filter design and the test tones all use this one rate; taps
// designed for another would not match.
constexpr std::uint32_t Rate = 44100;

// Frames of one block as plain values, frames x channels, in the stream's own scale (24-bit
// sign-extended, 8-bit 0 .. 255).
using Frames = std::vector<std::vector<std::int64_t>>;

std::int64_t SampleValue(const TALAudioBuffer& b, std::uint32_t frame, std::uint32_t ch) {
    std::int64_t v = b.ReadSample(frame, ch);
    // Moves the upper half of the 24-bit range below zero: 0xFFFFFF becomes -1 and 0x800000
    // becomes -8388608.
    if (b.ContainerBits() == 24 && v >= 0x800000)
        v -= 0x1000000;
    return v;
}

Frames ValuesOf(const TALAudioBuffer& b) {
    Frames out(b.SampleCount(), std::vector<std::int64_t>(b.Channels()));
    for (std::uint32_t f = 0; f < b.SampleCount(); ++f)
        for (std::uint32_t c = 0; c < b.Channels(); ++c)
            out[f][c] = SampleValue(b, f, c);
    return out;
}

TALAudioBuffer BlockOf(const Frames& frames, std::uint32_t channels, std::uint32_t bits) {
    // The channel mask has the lowest bit set for each channel: three channels give (1 << 3) - 1 =
    // 7.
    TALAudioBuffer b(Rate, (1u << channels) - 1, static_cast<std::uint32_t>(frames.size()), channels, bits);
    for (std::uint32_t f = 0; f < frames.size(); ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            b.WriteSample(f, c, frames[f][c]);
    return b;
}

// The largest distance from silence, used on both sides. For 8-bit samples it is measured from the
// centre at 127.
std::int64_t FullScale(std::uint32_t bits) {
    return bits == 8 ? 127 : bits == 16 ? 32767 : bits == 24 ? 8388607 : 2147483647;
}

// Noise over most of the range (so that a gain of 2 clips now and then), different per channel.
Frames Noise(std::mt19937& random, std::size_t count, std::uint32_t channels, std::uint32_t bits) {
    // 8-bit noise reaches 0.9 * 127, about 114, to either side of 127 and so stays within 13 to
    // 241.
    const double scale = static_cast<double>(FullScale(bits));
    std::uniform_real_distribution<double> u(-0.9, 0.9);
    Frames out(count, std::vector<std::int64_t>(channels));
    for (auto& frame : out)
        for (auto& v : frame)
            v = static_cast<std::int64_t>(std::llround(u(random) * scale)) + (bits == 8 ? 127 : 0);
    return out;
}

// The stage's arithmetic written out independently: one FIR per channel over the stored values.
class Reference {
public:
    // Each channel gets its own delay line; a shared one would mix the channels.
    Reference(const TapArray& taps, std::uint32_t channels, std::uint32_t bits) : Bits(bits) {
        States.resize(channels);
        for (auto& s : States)
            EXPECT_EQ(FirCreate(taps.data(), static_cast<std::int32_t>(taps.size()), s),
                      FirStatus::fsSuccess);
    }
    // Feeds frames without looking at the output (priming).
    void Feed(const Frames& frames) { (void)Run(frames); }
    // The delay lines live on between calls, so consecutive blocks are filtered as one unbroken
    // signal, as the stage must do it.
    Frames Run(const Frames& frames) {
        Frames out = frames;
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t c = 0; c < States.size(); ++c)
                out[f][c] = Store(Filter(frames[f][c], c));
        return out;
    }

private:
    double Filter(std::int64_t stored, std::size_t c) {
        // 8-bit silence is stored as 127 and has to enter the filter as 0, or the filter's gain
        // would shift the centre.
        const double x = static_cast<double>(Bits == 8 ? stored - 127 : stored);
        double y = 0.0;
        EXPECT_EQ(FirStep(x, States[c].get(), &y), FirStatus::fsSuccess);
        return y;
    }
    std::int64_t Store(double y) const {
        // The centre is added back before clamping, so the 8-bit range is not symmetric: an output
        // of 200 becomes 327 and is stored as 255, one of -200 becomes -73 and is stored as 0.
        if (Bits == 8)
            return static_cast<std::int64_t>(std::nearbyint(std::clamp(y + 127.0, 0.0, 255.0)));
        // The wider formats clamp to the same distance on both sides, so a 16-bit result never
        // goes below -32767.
        const double limit = static_cast<double>(FullScale(Bits));
        return static_cast<std::int64_t>(std::nearbyint(std::clamp(y, -limit, limit)));
    }
    std::uint32_t Bits;
    std::vector<std::unique_ptr<FirState>> States;
};

// The last n frames in their order; n must not be larger than the number of frames.
Frames Tail(const Frames& frames, std::size_t n) {
    return Frames(frames.end() - static_cast<std::ptrdiff_t>(n), frames.end());
}

Frames Concat(const std::vector<Frames>& parts) {
    Frames out;
    for (const Frames& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frequency and coefficient of each band. Tests pick bands by index, so the order counts: 3 to 6
// are 400 Hz to 2 kHz.
const std::vector<std::pair<double, double>> MainWindowBands = {
    {30, 1}, {60, 1}, {180, 0}, {400, 1}, {600, 1}, {1000, 1}, {2000, 1}, {4000, 1}, {6000, 1}, {8000, 1}};

class EqualizerStage : public ::testing::Test {
protected:
    EqualizerStage() {
        Source.Out.Connect(Eq.InputPin());
        Eq.OutputPin().Connect(Sink.In);
    }

    void AddBands(const std::vector<std::pair<double, double>>& bands) {
        for (const auto& [f, c] : bands)
            Eq.Channels().Add(f, c);
    }
    // The format given here must match the blocks that follow, since blocks of another format are
    // passed on unfiltered.
    void Start(std::uint32_t channels, std::uint32_t bits) {
        Source.Out.Notify(MakeNotify<TOWStartWaveOperation>(
            MakeFormatRecord(Rate, (1u << channels) - 1, channels, bits), 0, 100.0));
    }
    // Sends a block and returns what reached the sink for it.
    TALAudioBuffer Send(const TALAudioBuffer& block) {
        // Emptying the sink first makes the single entry found afterwards the answer to this
        // block.
        Sink.Clear();
        EXPECT_TRUE(Source.Out.SendBlock(block));
        const auto received = Sink.Received();
        EXPECT_EQ(received.size(), 1u);
        // If nothing or something else arrived, an empty buffer is returned, so the comparison in
        // the test fails without a null pointer being followed.
        const auto* supplied = received.empty() ? nullptr : received.back()->As<TOWSuppliedBufferOperation>();
        return supplied ? supplied->Buffer() : TALAudioBuffer();
    }
    Frames SendFrames(const Frames& frames, std::uint32_t channels, std::uint32_t bits) {
        return ValuesOf(Send(BlockOf(frames, channels, bits)));
    }
    // Designs the 41 taps anew from the bands as they are now, including each one's enabled flag.
    // Calling it after a setter therefore gives the taps expected of the next rebuild.
    TapArray Design(TSLWindowType window, double alpha) const {
        std::vector<EqBand> bands;
        for (std::size_t i = 0; i < Eq.Channels().Count(); ++i) {
            const auto& b = Eq.Channels()[i];
            bands.push_back({b.Frequency(), b.Coeficient(), b.Enabled()});
        }
        TapArray taps;
        DesignComposite(bands, 41, window, alpha, Rate, taps);
        return taps;
    }

    SourceStage Source;
    TALGraphicEqualizer Eq;
    SinkStage Sink;
    std::mt19937 Random{1234};
};

TEST_F(EqualizerStage, DefaultsAndBandFrequencies) {
    EXPECT_TRUE(Eq.Enabled());
    EXPECT_EQ(Eq.WindowType(), TSLWindowType::wtHamming);
    EXPECT_EQ(Eq.Alpha(), 1.0);
    EXPECT_EQ(Eq.Channels().DefaultBandFrequency(), 31.25);
    // A band added without arguments takes twice the frequency of the one before: 31.25, 62.5,
    // 125, 250.
    const double expected[] = {31.25, 62.5, 125.0, 250.0};
    for (double f : expected) {
        auto& band = Eq.Channels().Add();
        EXPECT_EQ(band.Frequency(), f);
        EXPECT_EQ(band.Coeficient(), 1.0);
        EXPECT_TRUE(band.Enabled());
    }
    // Deleting moves the later bands down: 62.5 Hz is now at index 0, and with three left index 3
    // is out of range.
    Eq.Channels().Delete(0);
    EXPECT_EQ(Eq.Channels()[0].Frequency(), 62.5);
    EXPECT_THROW(Eq.Channels().Delete(3), std::out_of_range);
    EXPECT_THROW(Eq.Channels()[3], std::out_of_range);
}

TEST_F(EqualizerStage, PassesBlocksThroughUnchanged) {
    struct Case {
        const char* name;
        bool enabled;
        std::vector<std::pair<double, double>> bands;
        int disabledBand; // -1: none
    };
    // With fewer than two enabled bands there is nothing to filter, so even a coefficient of 5
    // leaves the sound alone.
    const Case cases[] = {
        {"stage disabled", false, MainWindowBands, -1},
        {"no band", true, {}, -1},
        {"one band, coefficient 5", true, {{1000, 5.0}}, -1},
        {"one enabled band of two", true, {{1000, 5.0}, {3000, 0.0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases of the loop, so the bands of the previous case have
        // to go first.
        while (Eq.Channels().Count() > 0)
            Eq.Channels().Delete(0);
        AddBands(c.bands);
        if (c.disabledBand >= 0)
            Eq.Channels()[static_cast<std::size_t>(c.disabledBand)].SetEnabled(false);
        Eq.SetEnabled(c.enabled);
        Start(2, 16);
        for (int block = 0; block < 3; ++block) {
            const TALAudioBuffer in = BlockOf(Noise(Random, 100, 2, 16), 2, 16);
            const TALAudioBuffer out = Send(in);
            EXPECT_EQ(ValuesOf(out), ValuesOf(in));
            // Equal values are not enough: the block must be handed on with its own storage, not
            // as a copy.
            EXPECT_TRUE(out.SharesStorageWith(in));
        }
    }
}

TEST_F(EqualizerStage, FiltersEveryWidthLikeTheComposite) {
    struct Case {
        std::uint32_t bits;
        std::uint32_t channels;
    };
    for (const Case c : {Case{8, 2}, Case{16, 2}, Case{24, 3}, Case{32, 2}, Case{16, 1}}) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channels");
        while (Eq.Channels().Count() > 0)
            Eq.Channels().Delete(0);
        // Two bands: twice the high-pass above 400 Hz plus half the low-pass below it.
        AddBands({{1000, 2.0}, {100, 0.5}});
        Start(c.channels, c.bits);
        // No block has been sent yet, so this also shows that the start itself builds the taps.
        ASSERT_EQ(Eq.Taps(), Design(TSLWindowType::wtHamming, 1.0));
        Reference expected(Eq.Taps(), c.channels, c.bits);
        // Uneven sizes, down to a single frame, show that the filter history carries over block
        // borders. Both sides see the same blocks in the same order, so one lost frame would upset
        // every later comparison.
        for (std::size_t frames : {300u, 1u, 20u, 1024u}) {
            const Frames in = Noise(Random, frames, c.channels, c.bits);
            ASSERT_EQ(SendFrames(in, c.channels, c.bits), expected.Run(in)) << frames << " frames";
        }
    }
}

TEST_F(EqualizerStage, EightBitSilenceStaysAt127) {
    AddBands(MainWindowBands);
    // Silence enters the filter as 0 and gives 0 whatever the taps are, so random coefficients,
    // negative ones too, must not move it.
    for (std::size_t i = 0; i < Eq.Channels().Count(); ++i)
        Eq.Channels()[i].SetCoeficient(std::uniform_real_distribution<double>(-3.0, 3.0)(Random));
    Start(2, 8);
    const Frames silence(1024, std::vector<std::int64_t>(2, 127));
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(SendFrames(silence, 2, 8), silence);
}

TEST_F(EqualizerStage, MostNegative16BitSampleComesOutAtMinus32767OrAbove) {
    AddBands(MainWindowBands);
    for (std::size_t i = 0; i < Eq.Channels().Count(); ++i)
        Eq.Channels()[i].SetCoeficient(1.0);
    Eq.SetWindowType(TSLWindowType::wtBlackman); // with alpha 1: gain 1.044 at 0 Hz
    Start(2, 16);
    // 200 frames are more than the 41 taps, so the last outputs depend on this level alone: -32768
    // * 1.044 is about -34210, beyond the limit.
    const Frames low(200, std::vector<std::int64_t>(2, -32768));
    const Frames out = SendFrames(low, 2, 16);
    for (const auto& frame : out)
        for (std::int64_t v : frame)
            EXPECT_GE(v, -32767);
    EXPECT_EQ(out.back(), (std::vector<std::int64_t>{-32767, -32767})); // clipped once the filter is full
}

TEST_F(EqualizerStage, SettersMarkAndTheNextBlockRebuilds) {
    AddBands(MainWindowBands);
    const Frames block = Noise(Random, 64, 2, 16);

    // Stopped: nothing is built, whatever changes.
    Eq.Channels()[2].SetCoeficient(0.25);
    Eq.SetWindowType(TSLWindowType::wtBlackman);
    EXPECT_EQ(Eq.RebuildCount(), 0u);
    Start(2, 16);
    EXPECT_EQ(Eq.RebuildCount(), 1u);
    EXPECT_EQ(Eq.Taps(), Design(TSLWindowType::wtBlackman, 1.0)); // the values set while stopped

    struct Change {
        const char* name;
        std::function<void()> apply;
        bool rebuilds;
    };
    // This reference to the 1 kHz band is used until the end, also after a band is added and
    // another deleted, so the list must not move its bands in memory.
    auto& band = Eq.Channels()[5];
    // The entries run in this order on one equalizer, and each relies on what the earlier ones
    // left. The equal frequency is 1000 only until a later entry sets 1100, and the band deleted
    // last, at index 10, is the one added just before.
    const std::vector<Change> changes = {
        {"equal coefficient", [&] { band.SetCoeficient(band.Coeficient()); }, false},
        {"NaN coefficient", [&] { band.SetCoeficient(std::nan("")); }, false},
        {"equal frequency", [&] { band.SetFrequency(1000.0); }, false},
        {"equal enabled", [&] { band.SetEnabled(true); }, false},
        {"equal window", [&] { Eq.SetWindowType(TSLWindowType::wtBlackman); }, false},
        {"equal alpha", [&] { Eq.SetAlpha(1.0); }, false},
        {"stage enabled", [&] { Eq.SetEnabled(true); }, false},
        {"coefficient", [&] { band.SetCoeficient(0.5); }, true},
        {"frequency", [&] { band.SetFrequency(1100.0); }, true},
        {"band enabled", [&] { band.SetEnabled(false); }, true},
        {"band enabled again", [&] { band.SetEnabled(true); }, true},
        {"window", [&] { Eq.SetWindowType(TSLWindowType::wtKaiser); }, true},
        {"alpha", [&] { Eq.SetAlpha(3.0); }, true},
        {"two changes, one rebuild", [&] { band.SetCoeficient(0.75), band.SetCoeficient(0.8); }, true},
        {"band added", [&] { Eq.Channels().Add(); }, true},
        {"band removed (takes effect later)", [&] { Eq.Channels().Delete(10); }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::uint64_t before = Eq.RebuildCount();
        // A copy, to compare with when no rebuild is expected. After the band is removed the old
        // taps must stay in use, although Design would already give others.
        const TapArray tapsBefore = Eq.Taps();
        change.apply();
        EXPECT_EQ(Eq.RebuildCount(), before); // never inside the setter
        SendFrames(block, 2, 16);
        EXPECT_EQ(Eq.RebuildCount(), before + (change.rebuilds ? 1 : 0));
        EXPECT_EQ(Eq.Taps(), change.rebuilds ? Design(Eq.WindowType(), Eq.Alpha()) : tapsBefore);
    }
    // The second of the two changes made before one block is the one that counts.
    EXPECT_EQ(band.Coeficient(), 0.8);
    EXPECT_EQ(band.Frequency(), 1100.0);
}

// The block after a change is filtered by the new composite, whose delay lines already hold the last
// 20 input frames: its first outputs are not those of a filter starting from silence.
TEST_F(EqualizerStage, ChangeWhileStreamingPrimesFromTheLast20Frames) {
    AddBands(MainWindowBands);
    Start(2, 16);
    const Frames first = Noise(Random, 1024, 2, 16);
    const Frames second = Noise(Random, 1024, 2, 16);
    SendFrames(first, 2, 16);
    Eq.Channels()[3].SetCoeficient(0.1);
    const Frames out = SendFrames(second, 2, 16);

    const TapArray taps = Design(TSLWindowType::wtHamming, 1.0);
    ASSERT_EQ(Eq.Taps(), taps);
    Reference primed(taps, 2, 16);
    // Only the delay lines matter here, the output is dropped. With 41 taps each output reaches 40
    // frames back; 20 of those are filled and the older ones are zero.
    primed.Feed(Tail(first, 20));
    EXPECT_EQ(out, primed.Run(second));

    Reference cold(taps, 2, 16);
    const Frames fromSilence = cold.Run(second);
    EXPECT_NE(out[0], fromSilence[0]);
    EXPECT_EQ(out[40], fromSilence[40]); // from frame 40 on both see only new input
}

// Blocks of at most 20 frames fill the ring in pieces and wrap around; a rebuild primes with the
// last 20 frames oldest first, and leaves the ring holding raw input for the next one.
TEST_F(EqualizerStage, SmallBlocksWrapTheHistoryRing) {
    AddBands(MainWindowBands);
    Start(2, 24);
    std::vector<Frames> sent;
    // Keeps every block sent, so that the expected history can be cut from the end of the whole
    // signal.
    auto send = [&](std::size_t frames) {
        sent.push_back(Noise(Random, frames, 2, 24));
        return SendFrames(sent.back(), 2, 24);
    };
    // 77 frames in all, so the 20 frames of history are overwritten several times, by blocks
    // shorter than it and by one exactly as long.
    for (std::size_t frames : {7u, 7u, 7u, 13u, 1u, 20u, 19u, 3u})
        send(frames);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // 0.5, 1.5 and 2.5 each differ from the value before, so each round causes a rebuild.
        Eq.Channels()[1].SetCoeficient(0.5 + round);
        // Taken before the next send, which would otherwise put the new block into its own
        // history.
        const Frames history = Tail(Concat(sent), 20);
        const Frames out = send(round == 0 ? 5 : 11);
        Reference expected(Design(TSLWindowType::wtHamming, 1.0), 2, 24);
        expected.Feed(history);
        EXPECT_EQ(out, expected.Run(sent.back()));
        send(9); // move the ring position on between rebuilds
    }
}

TEST_F(EqualizerStage, BlocksOutsideAStreamOrOfAnotherFormatPassUnchanged) {
    AddBands(MainWindowBands);
    const TALAudioBuffer early = BlockOf(Noise(Random, 50, 2, 16), 2, 16);
    EXPECT_EQ(ValuesOf(Send(early)), ValuesOf(early)); // before any start

    Start(2, 16);
    // One block differs from the started format in channels, the next only in sample width;
    // neither fits the filters built at the start.
    const TALAudioBuffer mono = BlockOf(Noise(Random, 50, 1, 16), 1, 16);
    EXPECT_EQ(ValuesOf(Send(mono)), ValuesOf(mono));
    const TALAudioBuffer wide = BlockOf(Noise(Random, 50, 2, 32), 2, 32);
    EXPECT_EQ(ValuesOf(Send(wide)), ValuesOf(wide));

    Source.Out.SendStop();
    EXPECT_FALSE(Eq.FiltersBuilt());
    Eq.Channels()[0].SetCoeficient(3.0); // nothing to rebuild while stopped
    const TALAudioBuffer late = BlockOf(Noise(Random, 50, 2, 16), 2, 16);
    EXPECT_EQ(ValuesOf(Send(late)), ValuesOf(late));

    // A new start filters again, from silence.
    Start(2, 16);
    // The design includes the coefficient of 3 set while stopped. The reference is not fed first,
    // so sound from before the stop must not reach the new stream.
    Reference expected(Design(TSLWindowType::wtHamming, 1.0), 2, 16);
    const Frames in = Noise(Random, 100, 2, 16);
    EXPECT_EQ(SendFrames(in, 2, 16), expected.Run(in));
}

TEST_F(EqualizerStage, OtherSinksOfTheSourceSeeTheBlockAsSent) {
    SinkStage direct;
    // A second sink on the same output gets the very same block, so the equalizer has to write its
    // result to storage of its own.
    Source.Out.Connect(direct.In);
    AddBands(MainWindowBands);
    Start(2, 16);
    const Frames in = Noise(Random, 256, 2, 16);
    const TALAudioBuffer block = BlockOf(in, 2, 16);
    const Frames out = ValuesOf(Send(block));
    EXPECT_NE(out, in);
    EXPECT_EQ(ValuesOf(block), in);
    const auto seen = direct.Received();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(ValuesOf(seen.back()->As<TOWSuppliedBufferOperation>()->Buffer()), in);
}

// The sine is computed from the frame number in the whole signal, so blocks made with from at 0,
// 1024, 2048 join without a jump in phase.
Frames Tone(std::size_t from, std::size_t count, std::uint32_t channels, std::uint32_t bits, double amplitude,
            double frequency) {
    const double scale = amplitude * static_cast<double>(FullScale(bits));
    Frames out(count, std::vector<std::int64_t>(channels));
    for (std::size_t f = 0; f < count; ++f)
        for (auto& v : out[f])
            v = std::llround(scale * std::sin(2 * M_PI * frequency * static_cast<double>(from + f) / Rate)) +
                (bits == 8 ? 127 : 0);
    return out;
}

// Four bands at +12 dB: the longest run of samples at full scale in each channel, and how many are.
struct FullScaleRuns {
    std::size_t Longest = 0;
    std::size_t Count = 0;
};
FullScaleRuns RunsAtFullScale(const Frames& frames, std::uint32_t bits) {
    FullScaleRuns runs;
    for (std::size_t c = 0; c < frames[0].size(); ++c) {
        // Counted anew for each channel, so a run at the end of one does not continue into the
        // next.
        std::size_t run = 0;
        for (const auto& frame : frames) {
            // 8-bit samples are measured from 127, so both 255 and 0 count as full scale.
            const std::int64_t v = bits == 8 ? frame[c] - 127 : frame[c];
            const bool at = v >= FullScale(bits) || v <= -FullScale(bits);
            run = at ? run + 1 : 0;
            runs.Count += at ? 1 : 0;
            runs.Longest = std::max(runs.Longest, run);
        }
    }
    return runs;
}

TEST_F(EqualizerStage, LimitPeaksKeepsAFullScaleToneFromBeingClamped) {
    AddBands(MainWindowBands);
    for (std::size_t band : {3u, 4u, 5u, 6u}) // 400 Hz .. 2 kHz at +12 dB
        Eq.Channels()[band].SetCoeficient(4.0);
    for (const bool limit : {false, true}) {
        SCOPED_TRACE(limit ? "limiting peaks" : "clamping");
        Eq.SetLimitPeaks(limit);
        Start(2, 16);
        // Created after the start, when the taps for these coefficients exist, and anew for each
        // pass, as the stage begins from silence too.
        Reference clamped(Eq.Taps(), 2, 16);
        Frames out;
        for (std::size_t b = 0; b < 20; ++b) {
            const Frames in = Tone(b * 1024, 1024, 2, 16, 1.0, 1000);
            const Frames got = SendFrames(in, 2, 16);
            const Frames expected = clamped.Run(in);
            if (!limit) {
                ASSERT_EQ(got, expected) << "block " << b;
            }
            out.insert(out.end(), got.begin(), got.end());
        }
        // The first block is left out, so that only the settled tone is judged and not its onset
        // from silence.
        const FullScaleRuns runs = RunsAtFullScale(Frames(out.begin() + 1024, out.end()), 16);
        std::int64_t peak = 0;
        for (const auto& frame : out)
            for (std::int64_t v : frame)
                peak = std::max(peak, std::abs(v));
        if (limit) {
            // The tone's crests touch full scale, one or two samples each; nothing is flattened.
            EXPECT_LE(runs.Longest, 2u);
            EXPECT_LT(runs.Count, out.size() * 2 / 10);
            // The limiter must not simply turn everything down: the peaks still have to come close
            // to 32767.
            EXPECT_GE(peak, 32000);
            EXPECT_LT(Eq.LimiterGain(), 0.5);
        } else {
            // A period of the 1 kHz tone is 44.1 frames. Raised exactly fourfold, it would be
            // beyond full scale for about 151 of the 180 degrees of each half wave, some 18 frames
            // in a row.
            EXPECT_GT(runs.Longest, 10u) << "the crests are clamped flat";
        }
    }
}

TEST_F(EqualizerStage, LimitPeaksLeavesSoundBelowFullScaleIdentical) {
    for (const std::uint32_t bits : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(testing::Message() << bits << "-bit");
        while (Eq.Channels().Count() > 0)
            Eq.Channels().Delete(0);
        AddBands(MainWindowBands);
        for (std::size_t band : {3u, 4u, 5u, 6u})
            Eq.Channels()[band].SetCoeficient(4.0);
        // Limiting is on for the whole test, so the equal blocks show that the limiter adds no
        // delay and no rounding of its own.
        Eq.SetLimitPeaks(true);
        Start(2, bits);
        Reference clamped(Eq.Taps(), 2, bits);
        // Quiet enough that four bands at +12 dB stay inside the range: identical to the clamped path.
        for (std::size_t b = 0; b < 5; ++b) {
            const Frames in = Tone(b * 1024, 1024, 2, bits, 0.2, 1000);
            ASSERT_EQ(SendFrames(in, 2, bits), clamped.Run(in)) << "quiet block " << b;
        }
        // A loud passage is limited; once the gain is back, the samples are identical again.
        for (std::size_t b = 5; b < 8; ++b) {
            const Frames in = Tone(b * 1024, 1024, 2, bits, 1.0, 1000);
            EXPECT_NE(SendFrames(in, 2, bits), clamped.Run(in));
        }
        EXPECT_LT(Eq.LimiterGain(), 1.0);
        std::size_t b = 8;
        // Quiet blocks go on until the gain is back at 1; the bound of 100 ends the loop if it
        // never gets there.
        for (; Eq.LimiterGain() < 1.0 && b < 100; ++b) {
            const Frames in = Tone(b * 1024, 1024, 2, bits, 0.2, 1000);
            // The result is not needed, but the reference must hear every block the stage hears,
            // or its history would be wrong for the comparison below.
            clamped.Run(in);
            SendFrames(in, 2, bits);
        }
        // Exactly 1, not nearly: any other factor could change the rounding of a sample, most
        // easily at 32 bits.
        ASSERT_EQ(Eq.LimiterGain(), 1.0);
        // The end is fixed from where the release stopped, and b runs on, so the tone continues
        // without a jump for three more blocks.
        for (const std::size_t end = b + 3; b < end; ++b) {
            const Frames in = Tone(b * 1024, 1024, 2, bits, 0.2, 1000);
            ASSERT_EQ(SendFrames(in, 2, bits), clamped.Run(in)) << "block " << b << " after the release";
        }
    }
}

// Setters on one thread, blocks on another: under ThreadSanitizer this shows the lock covers both.
TEST_F(EqualizerStage, SettersRaceNothingWithTheStreamThread) {
    AddBands(MainWindowBands);
    Start(2, 16);
    const TALAudioBuffer block = BlockOf(Noise(Random, 1024, 2, 16), 2, 16);
    // Atomic because both threads use it; a plain bool would be a data race of the test itself.
    std::atomic<bool> done{false};
    std::thread stream([&] {
        for (int i = 0; i < 200; ++i)
            Source.Out.SendBlock(block);
        done = true;
    });
    for (int i = 0; !done; ++i) {
        // i % 10 reaches each of the ten bands in turn, and the coefficients step from 0 to 0.99,
        // so blocks keep meeting changed settings.
        Eq.Channels()[static_cast<std::size_t>(i % 10)].SetCoeficient(0.01 * (i % 100));
        Eq.SetAlpha(1.0 + 0.001 * (i % 7));
    }
    stream.join();
    // Read after the join, when no more blocks can arrive: each of the 200 must have come through
    // despite the changes.
    EXPECT_EQ(Sink.Count<TOWSuppliedBufferOperation>(), 200u);
    EXPECT_TRUE(Eq.FiltersBuilt());
}

} // namespace
} // namespace kelvaton::test

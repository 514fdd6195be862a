/*
 * Drives a TALSpectrum with hand-made PCM blocks and checks the magnitude arrays, stream events
 * and dominant frequencies that come out. Spectra reach the ArraySinks during the source's Send
 * call, while frequency results wait in the ManualPoster until Drain runs them. Expected spectra
 * are computed by transforming the same slice of the signal with a separate FourierPlan. Because
 * the generated signals depend on the frame's index in the stream, the tests can tell exactly
 * which samples a window covered.
 */
#include "StreamFixtures.h"

#include "CaseName.h"
#include "meters/ALSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvaton::test {
namespace {

// A spectrum analyser between a hand-driven source and two recording sinks.
class SpectrumRig {
public:
    // Pass false for mono streams, where output 1 receives no spectra. The sinks are connected
    // before the source, so they are in place when the first start arrives.
    explicit SpectrumRig(bool connectRight = true) {
        spectrum.OutputPin(0).Connect(left.In);
        if (connectRight)
            spectrum.OutputPin(1).Connect(right.In);
        source.Out.Connect(spectrum.InputPin());
    }
    // Runs before any member is destroyed, so the source lets go of the analyser's input pin while
    // both still exist.
    ~SpectrumRig() { source.Out.DisconnectAll(); }

    // Resets the frame index, so a signal begins again at 0 with each new stream. The format is
    // kept because Feed builds its blocks from it, even after a Stop.
    void Start(const FormatRecord& f) {
        format = f;
        sent = 0;
        source.Start(f);
    }
    // Sends the frame counts in blocks; value(frame index in stream, channel).
    void Feed(const std::vector<std::uint32_t>& blocks,
              const std::function<std::int64_t(std::uint64_t, std::uint32_t)>& value) {
        for (std::uint32_t n : blocks) {
            // The callback gets a frame number local to the block; adding first turns it into a
            // stream index. With blocks {1, 255}, frame 0 of the second block is sample 1 of the
            // stream.
            const std::uint64_t first = sent;
            source.Send(
                MakeBlock(format, n, [&](std::uint32_t f, std::uint32_t c) { return value(first + f, c); }));
            sent += n;
        }
    }

    // Declared before the analyser, which is constructed with it, and therefore destroyed after
    // it.
    ManualPoster poster;
    TALSpectrum spectrum{poster};
    ArraySink left, right;
    TestSource source;
    FormatRecord format{};
    std::uint64_t sent = 0;
};

// Rounds to whole sample values as a PCM stream would, so spectra of these sines carry a little
// rounding noise and are compared with a tolerance.
std::int64_t Sine(double amplitude, double frequency, double rate, std::uint64_t i) {
    return std::lround(amplitude *
                       std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
}

// Reference transform of one window. It returns the lower N / 2 bins, 128 for a 256-sample window,
// which is the array length the analyser sends.
std::vector<double> Magnitudes(const std::vector<double>& window, TSLFourierNormalization normalization) {
    FourierPlan plan(window.size(), normalization);
    std::vector<std::complex<double>> work(plan.SpectrumLength());
    std::vector<double> magnitudes(window.size() / 2);
    plan.Magnitudes(window, work, magnitudes);
    return magnitudes;
}

struct BlockingCase {
    const char* Name;
    std::vector<std::uint32_t> Blocks; // 1000 frames in all
};

class WindowsAcrossBlocks : public testing::TestWithParam<BlockingCase> {};

// N = 256: 1000 samples per channel give exactly 3 spectra per channel whatever the block sizes; the
// other 232 samples wait, and 24 more complete the fourth window.
TEST_P(WindowsAcrossBlocks, ThreeSpectraFromAThousandSamples) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 16));
    const auto signal = [](std::uint64_t i, std::uint32_t c) {
        // The channels differ in amplitude, 1000 and 1500, so swapped channels would show up in
        // the comparison below.
        return Sine(1000.0 + 500.0 * c, 3000.0, 44100.0, i);
    };
    rig.Feed(GetParam().Blocks, signal);
    ASSERT_EQ(rig.left.Arrays.size(), 3u);
    ASSERT_EQ(rig.right.Arrays.size(), 3u);

    // Windows are samples 0..255, 256..511, ...: the same spectra as transforming those slices.
    for (std::size_t w = 0; w < 3; ++w) {
        std::vector<double> window(256);
        for (std::size_t i = 0; i < 256; ++i)
            window[i] = static_cast<double>(signal(w * 256 + i, 1));
        const std::vector<double> expected = Magnitudes(window, TSLFourierNormalization::fnNormalize);
        ASSERT_EQ(rig.right.Arrays[w]->size(), 128u);
        for (std::size_t j = 0; j < 128; ++j)
            EXPECT_NEAR((*rig.right.Arrays[w])[j], expected[j], 1e-9) << "window " << w << " bin " << j;
    }
    // Feed continues at stream index 1000, so these frames extend the samples already waiting: 232
    // + 24 = 256.
    rig.Feed({24}, signal);
    EXPECT_EQ(rig.left.Arrays.size(), 4u);
}

// "One" completes three windows within a single block. "Ragged" adds up to 1000 and includes an
// empty block; its first two blocks end exactly on a window boundary at 256, and the 257-frame
// block runs one sample past the next boundary at 512.
INSTANTIATE_TEST_SUITE_P(Blockings, WindowsAcrossBlocks,
                         testing::Values(BlockingCase{"One", {1000}},
                                         BlockingCase{"Tens", std::vector<std::uint32_t>(10, 100)},
                                         BlockingCase{"Ragged", {1, 255, 0, 257, 7, 480}},
                                         BlockingCase{"Singles", std::vector<std::uint32_t>(1000, 1)}),
                         CaseName());

struct NormalizationCase {
    const char* Name;
    TSLFourierNormalization Normalization;
    double AtBinEight;
};

class SpectrumNormalization : public testing::TestWithParam<NormalizationCase> {};

// A 16-bit sine of amplitude 1000 exactly on bin 8: 500 (1/N), 128000 (none), 8000 (1/sqrt N).
TEST_P(SpectrumNormalization, SineOnBinEight) {
    SpectrumRig rig;
    rig.spectrum.SetNormalization(GetParam().Normalization);
    rig.Start(Format(44100, 2, 16));
    rig.Feed({256},
             [](std::uint64_t i, std::uint32_t) { return Sine(1000.0, 8.0 * 44100.0 / 256.0, 44100.0, i); });
    ASSERT_EQ(rig.left.Arrays.size(), 1u);
    const std::vector<double>& spectrum = *rig.left.Arrays[0];
    const double expected = GetParam().AtBinEight;
    EXPECT_NEAR(spectrum[8], expected, expected * 2e-3);
    for (std::size_t j = 0; j < spectrum.size(); ++j) {
        if (j != 8) {
            EXPECT_LT(spectrum[j], expected * 2e-3) << "bin " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scalings, SpectrumNormalization,
    testing::Values(NormalizationCase{"Normalize", TSLFourierNormalization::fnNormalize, 500.0},
                    NormalizationCase{"None", TSLFourierNormalization::fnNone, 128000.0},
                    NormalizationCase{"Sqrt", TSLFourierNormalization::fnNormalizeSqrt, 8000.0}),
    CaseName());

// Bin 0 is included in the check, so a constant offset must not appear in the spectrum at all, not
// even as a DC value.
TEST(Spectrum, ConstantInputGivesZeros) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 16));
    rig.Feed({512}, [](std::uint64_t, std::uint32_t) { return -12345; });
    ASSERT_EQ(rig.left.Arrays.size(), 2u);
    for (const RealArray& a : rig.left.Arrays)
        for (double v : *a)
            EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST(Spectrum, NormalizationChangeTakesEffectAtOnce) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 16));
    const auto sine = [](std::uint64_t i, std::uint32_t) {
        return Sine(1000.0, 8.0 * 44100.0 / 256.0, 44100.0, i);
    };
    // Exactly one window, so no samples are left over when the normalization changes. The sine
    // completes eight whole cycles in it, so the second window holds the same wave and only the
    // scaling differs.
    rig.Feed({256}, sine);
    rig.spectrum.SetNormalization(TSLFourierNormalization::fnNone);
    rig.Feed({256}, sine);
    ASSERT_EQ(rig.left.Arrays.size(), 2u);
    EXPECT_NEAR((*rig.left.Arrays[0])[8], 500.0, 1.0);
    EXPECT_NEAR((*rig.left.Arrays[1])[8], 128000.0, 256.0);
}

// ---- Stream notifications ----

TEST(Spectrum, EveryOutputPinSeesStartResumeAndStop) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 16));
    EXPECT_TRUE(rig.left.StartWasSpectrum);
    EXPECT_EQ(rig.left.StartSampleRate, 44100.0);
    // The outputs announce a stream of spectra: arrays of N / 2 = 128 values at a nominal 44100 /
    // 128 = 344.53 per second.
    EXPECT_EQ(rig.left.StartBlockLength, 128u);
    EXPECT_DOUBLE_EQ(rig.left.StartNominalRate, 44100.0 / 128.0);
    rig.Feed({256}, [](std::uint64_t i, std::uint32_t) { return static_cast<std::int64_t>(i); });
    rig.source.Resume();
    rig.source.Stop();
    // After the stop the plan is gone: a late block is not analysed.
    rig.Feed({512}, [](std::uint64_t i, std::uint32_t) { return static_cast<std::int64_t>(i); });
    // The 512 late frames would fill two windows, so a single "array" entry shows that nothing was
    // analysed after the stop.
    const std::vector<std::string> expected{"start", "array", "resume", "stop"};
    EXPECT_EQ(rig.left.Events, expected);
    EXPECT_EQ(rig.right.Events, expected);
}

// A mono stream feeds only output 0; output 1 gets the start and the stop but no spectra.
TEST(Spectrum, MonoFeedsOnlyTheFirstOutput) {
    SpectrumRig rig;
    rig.Start(Format(44100, 1, 16));
    rig.Feed({1024}, [](std::uint64_t i, std::uint32_t) { return Sine(3000.0, 1000.0, 44100.0, i); });
    rig.source.Stop();
    // 1024 frames hold four windows of 256.
    EXPECT_EQ(rig.left.Arrays.size(), 4u);
    EXPECT_EQ(rig.right.Events, (std::vector<std::string>{"start", "stop"}));
}

// 8-bit silence is 128, one above the 127 zero level: a constant, so all-zero spectra.
TEST(Spectrum, EightBitSilenceGivesZeroSpectra) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 8));
    rig.Feed({256}, [](std::uint64_t, std::uint32_t) { return 128; });
    ASSERT_EQ(rig.left.Arrays.size(), 1u);
    for (double v : *rig.left.Arrays[0])
        EXPECT_NEAR(v, 0.0, 1e-12);
}

// A sink that fails loses that array for the sinks after it; the analyser goes on.
TEST(Spectrum, FailingSinkDoesNotStopTheStage) {
    SpectrumRig rig;
    ArraySink late;
    rig.left.ThrowOnArray = true;
    // Connected after left, so it comes later in the delivery order and is the one that misses the
    // arrays when left throws.
    rig.spectrum.OutputPin(0).Connect(late.In);
    rig.Start(Format(44100, 2, 16));
    rig.Feed({512}, [](std::uint64_t i, std::uint32_t) { return static_cast<std::int64_t>(i % 50); });
    // The failing sink still counts both arrays, so the exception from the first window did not
    // keep the second from being delivered.
    EXPECT_EQ(rig.left.Arrays.size(), 2u);
    EXPECT_TRUE(late.Arrays.empty());
    EXPECT_EQ(rig.right.Arrays.size(), 2u);
    // late is declared after the rig and is destroyed first, so it must leave the output pin by
    // hand.
    rig.spectrum.OutputPin(0).Disconnect(late.In);
}

// ---- Settings ----

struct OrderCase {
    int Requested;
    int Expected;
};

class OrderClamp : public testing::TestWithParam<OrderCase> {};

// Checks the stored setting only; no stream is started, so the largest order is never put to work
// here.
TEST_P(OrderClamp, StaysWithinEightToThirty) {
    ManualPoster poster;
    TALSpectrum spectrum(poster);
    EXPECT_EQ(spectrum.Order(), 8);
    spectrum.SetOrder(GetParam().Requested);
    EXPECT_EQ(spectrum.Order(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, OrderClamp,
                         testing::Values(OrderCase{5, 8}, OrderCase{40, 30}, OrderCase{10, 10}));

TEST(Spectrum, OrderTakesEffectAtTheNextStart) {
    SpectrumRig rig;
    rig.Start(Format(8000, 2, 16));
    // Set in the middle of a stream: the 512 frames that follow still make two windows of 2^8
    // samples with 128 bins each. After the restart the same 512 frames make one window of 2^9
    // samples with 256 bins.
    rig.spectrum.SetOrder(9);
    rig.Feed({512}, [](std::uint64_t i, std::uint32_t) { return static_cast<std::int64_t>(i % 3); });
    ASSERT_EQ(rig.left.Arrays.size(), 2u);
    EXPECT_EQ(rig.left.Arrays[1]->size(), 128u);
    rig.Start(Format(8000, 2, 16));
    EXPECT_EQ(rig.left.StartBlockLength, 256u);
    rig.Feed({512}, [](std::uint64_t i, std::uint32_t) { return static_cast<std::int64_t>(i % 3); });
    // The sink keeps its arrays across restarts, so the one new spectrum is the third, at index 2.
    ASSERT_EQ(rig.left.Arrays.size(), 3u);
    EXPECT_EQ(rig.left.Arrays[2]->size(), 256u);
}

TEST(Spectrum, OneChannelLeavesOnePinOfEachKind) {
    ManualPoster poster;
    TALSpectrum spectrum(poster);
    // One setting governs both kinds of pin: spectrum outputs and frequency outputs shrink
    // together, and raising the count again adds frequency pins.
    spectrum.SetCountChannels(1);
    EXPECT_EQ(spectrum.CountChannels(), 1);
    EXPECT_NO_THROW(spectrum.FrequencyOutputPin(0));
    EXPECT_THROW(spectrum.FrequencyOutputPin(1), std::out_of_range);
    EXPECT_THROW(spectrum.OutputPin(1), std::out_of_range);
    spectrum.SetCountChannels(3);
    EXPECT_NO_THROW(spectrum.FrequencyOutputPin(2));
}

// ---- Dominant frequency ----

// A 1000 Hz sine at 44100 Hz with N = 256: the strongest bin is 6, reported as 1033.59 Hz, on the
// main thread, to the handler and the frequency output pin.
TEST(Spectrum, DominantFrequencyIsTheStrongestBin) {
    SpectrumRig rig;
    std::vector<std::pair<int, double>> results;
    rig.spectrum.SetOnFrequencyResult([&](TALSpectrum& sender, int channel, double frequency) {
        EXPECT_EQ(&sender, &rig.spectrum);
        results.emplace_back(channel, frequency);
    });
    // Declared after the rig, so it is destroyed first and has to be disconnected at the end of
    // the test.
    ValueSink frequencies;
    rig.spectrum.FrequencyOutputPin(0).Connect(frequencies.In);
    rig.Start(Format(44100, 2, 16));
    // Bins are 44100 / 256 = 172.27 Hz apart, so 1000 Hz falls at 5.80 and bin 6 is the nearest.
    // The result is that bin's frequency, with no interpolation between bins.
    rig.Feed({256},
             [](std::uint64_t i, std::uint32_t c) { return c == 0 ? Sine(8000.0, 1000.0, 44100.0, i) : 0; });
    EXPECT_TRUE(results.empty()) << "delivered on the main thread only";
    EXPECT_EQ(rig.poster.Drain(), 2) << "one request per analysed window";
    // Each of the two channels' windows posted its own request, and each request reports both
    // channels: 2 * 2 = 4.
    ASSERT_EQ(results.size(), 4u) << "each request delivers every channel";
    EXPECT_EQ(results[0].first, 0);
    EXPECT_NEAR(results[0].second, 6.0 * 44100.0 / 256.0, 1e-9);
    EXPECT_NEAR(results[0].second, 1033.59, 0.005);
    EXPECT_EQ(results[1], std::make_pair(1, 0.0)) << "all-zero spectrum: bin 0";
    // Looks at the last value because the sink may also have recorded one on connecting.
    EXPECT_EQ(frequencies.Values.back(), results[0].second);
    rig.spectrum.FrequencyOutputPin(0).Disconnect(frequencies.In);
}

TEST(Spectrum, NoDominantFrequencyWhenNobodyAsks) {
    SpectrumRig rig;
    rig.Start(Format(44100, 2, 16));
    rig.Feed({1024}, [](std::uint64_t i, std::uint32_t) { return Sine(8000.0, 1000.0, 44100.0, i); });
    // Neither a handler nor a sink on a frequency pin is set, so four windows of a strong sine
    // post nothing and the reading stays at 0.
    EXPECT_EQ(rig.poster.Pending(), 0u);
    EXPECT_EQ(rig.spectrum.DominantFrequency(0), 0.0);
}

TEST(Spectrum, NoDeliveryAfterTheAnalyserIsGone) {
    // Lives outside the inner scope so that it outlasts the analyser and can run the request still
    // pending when the analyser is destroyed.
    ManualPoster poster;
    int calls = 0;
    {
        TALSpectrum spectrum(poster);
        ArraySink sink;
        TestSource source;
        spectrum.OutputPin(0).Connect(sink.In);
        source.Out.Connect(spectrum.InputPin());
        spectrum.SetOnFrequencyResult([&](TALSpectrum&, int, double) { ++calls; });
        const FormatRecord format = Format(44100, 1, 16);
        source.Start(format);
        source.Send(MakeBlock(format, 256, [](std::uint32_t i, std::uint32_t) { return i; }));
        EXPECT_EQ(poster.Pending(), 1u);
        source.Out.DisconnectAll();
    }
    poster.Drain();
    EXPECT_EQ(calls, 0);
}

// ---- Sampling window step ----

struct StepCase {
    const char* Name;
    std::uint32_t Step;
    std::uint32_t Frames;
    std::vector<std::uint32_t> WindowStarts;
};

class SamplingWindowStep : public testing::TestWithParam<StepCase> {};

// The first window is the first N samples; then a window ends every Step samples: overlapping when
// Step < N, with unanalysed gaps when Step > N.
TEST_P(SamplingWindowStep, WindowsStartEveryStepAfterTheFirst) {
    const StepCase c = GetParam();
    // The stream is mono, so only the left sink is connected.
    SpectrumRig rig(false);
    rig.spectrum.SetSamplingWindowStep(c.Step);
    rig.spectrum.SetNormalization(TSLFourierNormalization::fnNone);
    rig.Start(Format(44100, 1, 16));
    const auto signal = [](std::uint64_t i, std::uint32_t) -> std::int64_t {
        // A scrambled signal between -1000 and 1000 that repeats after 2001 samples. Within each
        // case the window starts fall at different points of that cycle, so a window taken from
        // the wrong place gives a different spectrum.
        return static_cast<std::int64_t>((i * 7919) % 2001) - 1000;
    };
    std::vector<std::uint32_t> blocks;
    // Block sizes cycle through 37, 112, 337 and 12, never 0, so window edges fall at varying
    // places inside blocks. The last block is cut to what is left, making the sum exactly Frames.
    for (std::uint32_t left = c.Frames, size = 37; left > 0; size = size * 3 % 1000 + 1) {
        blocks.push_back(std::min(left, size));
        left -= blocks.back();
    }
    rig.Feed(blocks, signal);
    ASSERT_EQ(rig.left.Arrays.size(), c.WindowStarts.size());
    for (std::size_t w = 0; w < c.WindowStarts.size(); ++w) {
        std::vector<double> window(256);
        for (std::size_t i = 0; i < 256; ++i)
            window[i] = static_cast<double>(signal(c.WindowStarts[w] + i, 0));
        const std::vector<double> expected = Magnitudes(window, TSLFourierNormalization::fnNone);
        // Unnormalized magnitudes are 256 times the fnNormalize ones, so rounding errors are
        // larger too and the tolerance is wider than 1e-9.
        for (std::size_t j = 0; j < 128; ++j)
            ASSERT_NEAR((*rig.left.Arrays[w])[j], expected[j], 1e-6) << "window " << w << " bin " << j;
    }
}

// A window appears only once its last sample has arrived. With step 64 and 600 frames the sixth
// window covers 320 to 575, and a seventh would need 640 frames. Step 0 behaves like a step of N:
// starts 0, 256 and 512, with the next window needing 1024 frames.
INSTANTIATE_TEST_SUITE_P(Steps, SamplingWindowStep,
                         testing::Values(StepCase{"Consecutive", 0, 1000, {0, 256, 512}},
                                         StepCase{"Sliding", 64, 600, {0, 64, 128, 192, 256, 320}},
                                         StepCase{"Equal", 256, 800, {0, 256, 512}},
                                         StepCase{"Gapped", 400, 1400, {0, 400, 800}},
                                         StepCase{"LongGap", 3000, 7000, {0, 3000, 6000}}),
                         CaseName());

} // namespace
} // namespace kelvaton::test

// The loudness of files measured by decoding them through GStreamer: EBU R128's own calibration
// tone, and pink noise compared with libebur128 measuring the very samples the file holds, within
// 0.1 LU; files that cannot be decoded, silence, and a measuring stopped half-way, also from another
// thread in the middle of a long file.

#include "platform/ChainError.h"
#include "platform/LoudnessMeasure.h"

#include "TempDir.h"
#include "WavWriter.h"
#include "platform/Mp4Fixtures.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <numbers>
#include <random>
#include <vector>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned Rate = 44100;

// Interleaved stereo 16-bit samples; written as a WAV of exactly these values.
using Samples = std::vector<std::int16_t>;

void WriteSamples(const fs::path& path, const Samples& s) {
    WriteWav(path, Rate, 2, 16, s.size() / 2,
             [&](std::size_t f, unsigned c) { return s[f * 2 + c] / 32767.0; });
}

Samples SineAt(double dbfs, double seconds) {
    Samples s(static_cast<std::size_t>(seconds * Rate) * 2);
    const double amplitude = 32767.0 * std::pow(10.0, dbfs / 20.0);
    for (std::size_t f = 0; f < s.size() / 2; ++f)
        s[f * 2] = s[f * 2 + 1] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(f) / Rate)));
    return s;
}

// Pink noise by Paul Kellet's filter of white noise, each channel its own, of a fixed seed.
Samples PinkNoise(double seconds) {
    Samples s(static_cast<std::size_t>(seconds * Rate) * 2);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double b[2][7] = {};
    for (std::size_t f = 0; f < s.size() / 2; ++f) {
        for (unsigned c = 0; c < 2; ++c) {
            const double w = white(random);
            double* k = b[c];
            k[0] = 0.99886 * k[0] + w * 0.0555179;
            k[1] = 0.99332 * k[1] + w * 0.0750759;
            k[2] = 0.96900 * k[2] + w * 0.1538520;
            k[3] = 0.86650 * k[3] + w * 0.3104856;
            k[4] = 0.55000 * k[4] + w * 0.5329522;
            k[5] = -0.7616 * k[5] - w * 0.0168980;
            const double pink = k[0] + k[1] + k[2] + k[3] + k[4] + k[5] + k[6] + w * 0.5362;
            k[6] = w * 0.115926;
            s[f * 2 + c] =
                static_cast<std::int16_t>(std::lround(std::clamp(pink * 0.05, -1.0, 1.0) * 32767.0));
        }
    }
    return s;
}

// libebur128 on the samples themselves, as GStreamer hands 16-bit samples on as floats.
double ReferenceLufs(const Samples& s) {
    ebur128_state* state = ebur128_init(2, Rate, EBUR128_MODE_I);
    std::vector<float> f(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        f[i] = static_cast<float>(s[i] / 32768.0);
    ebur128_add_frames_float(state, f.data(), s.size() / 2);
    double lufs = 0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

struct SignalCase {
    const char* Name;
    Samples (*Make)();
    std::optional<double> Published; // the figure EBU Tech 3341 gives for the signal
};

const SignalCase SignalCases[] = {
    {"ToneMinus23", [] { return SineAt(-23.0, 20.0); }, -23.0},
    {"ToneMinus33", [] { return SineAt(-33.0, 20.0); }, -33.0},
    {"PinkNoise", [] { return PinkNoise(20.0); }, std::nullopt},
};

TEST(LoudnessMeasure, AToneAndPinkNoiseMeasureAsLibebur128MeasuresThem) {
    TempDir dir;
    const std::atomic<bool> stop{false};
    for (const SignalCase& c : SignalCases) {
        SCOPED_TRACE(c.Name);
        const Samples samples = c.Make();
        const double reference = ReferenceLufs(samples);
        if (c.Published) {
            EXPECT_NEAR(reference, *c.Published, 0.1) << "the reference itself";
        }
        WriteSamples(dir / "signal.wav", samples);
        ASSERT_TRUE(EncodeWav(dir / "signal.wav", dir / "signal.flac", "flacenc"));
        for (const char* file : {"signal.wav", "signal.flac"}) {
            SCOPED_TRACE(file);
            const auto measured = LoudnessMeasure::MeasureFile((dir / file).string(), stop);
            ASSERT_NE(measured, nullptr);
            EXPECT_NEAR(measured->IntegratedLufs(), reference, 0.1);
            printf("%s %s: %.3f LUFS (libebur128 on the samples: %.3f), true peak %.4f\n", c.Name, file,
                   measured->IntegratedLufs(), reference, measured->TruePeak());
        }
    }
    // The tone's true peak is its amplitude (a 1 kHz sine is well sampled), within a few per mille.
    WriteSamples(dir / "tone.wav", SineAt(-6.0, 2.0));
    const auto tone = LoudnessMeasure::MeasureFile((dir / "tone.wav").string(), stop);
    ASSERT_NE(tone, nullptr);
    EXPECT_NEAR(tone->TruePeak(), std::pow(10.0, -6.0 / 20.0), 0.003);
}

TEST(LoudnessMeasure, AnAlbumIsMeasuredAsOneProgramme) {
    TempDir dir;
    const std::atomic<bool> stop{false};
    const Samples loud = SineAt(-13.0, 10.0), quiet = SineAt(-23.0, 10.0);
    WriteSamples(dir / "loud.wav", loud);
    WriteSamples(dir / "quiet.wav", quiet);
    Samples both = loud;
    both.insert(both.end(), quiet.begin(), quiet.end());
    const auto a = LoudnessMeasure::MeasureFile((dir / "loud.wav").string(), stop);
    const auto b = LoudnessMeasure::MeasureFile((dir / "quiet.wav").string(), stop);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(LoudnessMeasure::IntegratedLufsOf({a.get(), b.get()}), ReferenceLufs(both), 0.1);
}

TEST(LoudnessMeasure, SilenceHasNoLoudnessAndWhatCannotBeDecodedThrows) {
    TempDir dir;
    std::atomic<bool> stop{false};
    WriteSamples(dir / "silence.wav", Samples(Rate * 2 * 2, 0));
    const auto silence = LoudnessMeasure::MeasureFile((dir / "silence.wav").string(), stop);
    ASSERT_NE(silence, nullptr);
    EXPECT_FALSE(std::isfinite(silence->IntegratedLufs()));
    EXPECT_EQ(silence->TruePeak(), 0.0);

    std::ofstream(dir / "text.mp3") << "not a sound at all";
    EXPECT_THROW(LoudnessMeasure::MeasureFile((dir / "text.mp3").string(), stop), ChainError);
    EXPECT_THROW(LoudnessMeasure::MeasureFile((dir / "missing.flac").string(), stop), ChainError);

    stop = true;
    WriteSamples(dir / "tone.wav", SineAt(-6.0, 2.0));
    EXPECT_EQ(LoudnessMeasure::MeasureFile((dir / "tone.wav").string(), stop), nullptr) << "stopped";
}

// A stop asked from another thread while a long file decodes ends the decoding at the next piece,
// not at the file's end: a long recording never holds back a cancelled or closing scan.
TEST(LoudnessMeasure, AStopFromAnotherThreadEndsALongFileAtTheNextPiece) {
    TempDir dir;
    constexpr unsigned LowRate = 8000;
    constexpr std::size_t Frames = 2 * 60 * LowRate; // two minutes, in a small file
    WriteWav(dir / "long.wav", LowRate, 1, 16, Frames, Sine(1000, 0.3, LowRate));
    std::atomic<bool> stop{false};
    std::promise<void> begun, stopAsked;
    std::shared_future<void> stopSeen = stopAsked.get_future().share();
    int pieces = 0;
    std::uint64_t read = 0;
    auto measuring = std::async(std::launch::async, [&] {
        return LoudnessMeasure::MeasureFile((dir / "long.wav").string(), stop, [&](std::uint64_t frames) {
            read = frames;
            if (++pieces == 1) { // the first piece measured: the decoding waits until the stop is asked
                begun.set_value();
                stopSeen.wait();
            }
        });
    });
    const bool decoding = begun.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    stopAsked.set_value();
    ASSERT_TRUE(decoding) << "the decoding began";
    ASSERT_EQ(measuring.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "it stopped";
    EXPECT_EQ(measuring.get(), nullptr) << "stopped: no measure";
    EXPECT_EQ(pieces, 1) << "nothing measured after the stop";
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, Frames / 10) << "it stopped near the start";
}

} // namespace
} // namespace kelvaton::test

#include "meters/DCBlockingFilter.h"
#include "meters/LevelComputations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kelvaton::test {
namespace {

std::vector<float> Sine(double amplitude, double frequency, double rate, std::size_t count) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return v;
}

// The filter must be exactly y[n] = x[n-1] - x[n-2] + R y[n-1] with R in single precision.
TEST(DCBlockingFilter, FollowsTheDifferenceEquation) {
    DCBlockingFilter filter(44100.0);
    const float r = static_cast<float>(1.0 - 40.0 * std::numbers::pi / 44100.0);
    EXPECT_EQ(filter.Pole(), r);

    std::vector<float> x = Sine(1000.0, 440.0, 44100.0, 500);
    x[3] += 5000.0f;
    std::vector<float> y = x;
    filter.Process(y);

    double y1 = 0.0, x1 = 0.0, x2 = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double expected = x1 - x2 + r * y1;
        EXPECT_NEAR(y[n], expected, 1e-3 * (1.0 + std::fabs(expected))) << "n = " << n;
        x2 = x1;
        x1 = x[n];
        y1 = expected;
    }
}

TEST(DCBlockingFilter, ImpulseResponseHasOneSampleOfDelay) {
    DCBlockingFilter filter(44100.0);
    std::vector<float> v(5, 0.0f);
    v[0] = 1.0f;
    filter.Process(v);
    const float r = filter.Pole();
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[2], r - 1.0f);
    EXPECT_FLOAT_EQ(v[3], r * (r - 1.0f));
}

TEST(DCBlockingFilter, StateCarriesAcrossCalls) {
    std::vector<float> whole = Sine(3000.0, 50.0, 48000.0, 1000);
    std::vector<float> pieces = whole;
    DCBlockingFilter a(48000.0), b(48000.0);
    a.Process(whole);
    b.Process(std::span(pieces).first(1));
    b.Process(std::span(pieces).subspan(1, 332));
    b.Process(std::span(pieces).subspan(333));
    EXPECT_EQ(whole, pieces);
}

// 8-bit silence is a constant 128: the first 200 ms period sees only the start-up transient, about
// 18, and every later period reads exactly 0.
TEST(VULevel, EightBitSilenceTransientThenZero) {
    DCBlockingFilter filter(44100.0);
    std::vector<float> period(8820);
    std::vector<double> levels;
    for (int i = 0; i < 3; ++i) {
        std::fill(period.begin(), period.end(), 128.0f);
        filter.Process(period);
        levels.push_back(RootMeanSquare(period));
    }
    EXPECT_NEAR(levels[0], 18.0, 0.5);
    EXPECT_EQ(levels[1], 0.0);
    EXPECT_EQ(levels[2], 0.0);
}

struct GainCase {
    double Frequency;
    double ExpectedLevel;
    double Tolerance;
};

class VULevelOfSine : public testing::TestWithParam<GainCase> {};

// Full-scale 16-bit sine at 44100 Hz: RMS 32767 / sqrt 2 times the filter's gain (1.001 at 1 kHz,
// 0.708 at its 20 Hz corner). Measured on the second period, once the transient is gone.
TEST_P(VULevelOfSine, ReadsRmsTimesFilterGain) {
    const GainCase c = GetParam();
    const std::size_t p = 8820;
    std::vector<float> signal = Sine(32767.0, c.Frequency, 44100.0, 3 * p);
    DCBlockingFilter filter(44100.0);
    double level = 0.0;
    for (int i = 0; i < 3; ++i) {
        std::span<float> period(signal.data() + i * p, p);
        filter.Process(period);
        level = RootMeanSquare(period);
    }
    EXPECT_NEAR(level, c.ExpectedLevel, c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Figures, VULevelOfSine,
                         testing::Values(GainCase{1000.0, 23200.0, 30.0},
                                         GainCase{20.0, 32767.0 / std::numbers::sqrt2 * 0.708, 400.0}));

TEST(VULevel, RootMeanSquareOfKnownValues) {
    std::vector<float> v{3.0f, -4.0f, 3.0f, -4.0f};
    EXPECT_DOUBLE_EQ(RootMeanSquare(v), std::sqrt(12.5));
    EXPECT_EQ(RootMeanSquare({}), 0.0);
}

TEST(PeakEnvelope, FallsToAboutOneOverEAfterOneHalfLife) {
    const double rate = 44100.0;
    const double fall = PeakFallSamples(rate, 1000);
    EXPECT_DOUBLE_EQ(fall, 44100.0);

    // One full-scale click through the DC blocker, then silence for exactly one half life.
    std::vector<float> signal(1 + 44100, 0.0f);
    signal[0] = 32767.0f;
    DCBlockingFilter filter(rate);
    filter.Process(signal);
    double peak = PeakEnvelope(std::span(signal).first(2), 0.0, fall);
    EXPECT_EQ(peak, 32767.0);
    peak = PeakEnvelope(std::span(signal).subspan(2), peak, fall);
    EXPECT_NEAR(peak / 32767.0, 0.3679, 0.002);
}

TEST(PeakEnvelope, SnapsToZeroAtOrBelowTheThreshold) {
    const std::vector<float> quiet{0.001f, 0.0f};
    EXPECT_EQ(PeakEnvelope(quiet, 0.005, 1000.0), 0.0);
    EXPECT_EQ(PeakEnvelope(std::span(quiet).first(1), 0.004, 1000.0), 0.0);
    // Above the threshold it falls, but never below the current magnitude.
    const std::vector<float> held{0.5f};
    EXPECT_EQ(PeakEnvelope(held, 0.5001, 10.0), 0.5);
    EXPECT_DOUBLE_EQ(PeakEnvelope(std::vector<float>{0.0f}, 1.0, 10.0), 0.9);
    // A louder sample is taken at once, negative ones by magnitude.
    EXPECT_EQ(PeakEnvelope(std::vector<float>{-7.0f}, 2.0, 10.0), 7.0);
}

TEST(PeakEnvelope, WithoutHoldTimeFollowsTheSignal) {
    const std::vector<float> v{10.0f, 3.0f, 0.001f};
    EXPECT_EQ(PeakEnvelope(std::span(v).first(2), 0.0, 0.0), 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(PeakEnvelope(v, 0.0, -5.0)), 0.001f);
    EXPECT_TRUE(std::isfinite(PeakEnvelope(v, 0.0, 0.0)));
}

} // namespace
} // namespace kelvaton::test

/*
 * Checks the real-input Fourier transform and the magnitudes derived from it. A plan is made for
 * one length and normalization; the caller supplies the arrays, with SpectrumLength() complex
 * values as work space and n / 2 magnitudes. Magnitudes leaves the spectrum in the work array,
 * which one test reads to tell the DC term from the reported figures. The expected values come
 * from pure tones, a constant and a directly summed transform.
 */
#include "meters/FourierPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

struct NormalizationCase {
    TSLFourierNormalization Normalization;
    // Expected magnitudes[8]. The unscaled sum for amplitude 1000 over 256 points is 1000 * 256 /
    // 2 = 128000; dividing by 256 gives 500, and by sqrt(256) = 16 gives 8000.
    double AtBinEight;
};

class FourierMagnitudes : public testing::TestWithParam<NormalizationCase> {};

// A sine of amplitude 1000 exactly on bin 8 of a 256-point window.
TEST_P(FourierMagnitudes, SineOnABinGivesItsScaledHalfAmplitude) {
    const std::size_t n = 256;
    std::vector<double> window(n);
    // Rounding moves a sample by at most 0.5, so with fnNormalize no bin can move by more than
    // 0.5, which is the tolerance used below (500 * 1e-3).
    for (std::size_t i = 0; i < n; ++i)
        window[i] = std::round(1000.0 * std::sin(2.0 * std::numbers::pi * 8.0 * i / n));
    const std::vector<double> original = window;

    FourierPlan plan(n, GetParam().Normalization);
    std::vector<std::complex<double>> work(plan.SpectrumLength());
    std::vector<double> magnitudes(n / 2);
    plan.Magnitudes(window, work, magnitudes);

    const double expected = GetParam().AtBinEight;
    EXPECT_NEAR(magnitudes[8], expected, expected * 1e-3);
    for (std::size_t j = 0; j < n / 2; ++j) {
        if (j != 8) {
            EXPECT_LT(magnitudes[j], expected * 1e-3) << "bin " << j;
        }
    }
    EXPECT_EQ(window, original) << "the transform must not change its input";
}

INSTANTIATE_TEST_SUITE_P(Figures, FourierMagnitudes,
                         testing::Values(NormalizationCase{TSLFourierNormalization::fnNormalize, 500.0},
                                         NormalizationCase{TSLFourierNormalization::fnNone, 128000.0},
                                         NormalizationCase{TSLFourierNormalization::fnNormalizeSqrt,
                                                           8000.0}));

TEST(FourierPlan, ConstantInputGivesZeros) {
    FourierPlan plan(512, TSLFourierNormalization::fnNone);
    std::vector<double> window(512, -3000.0);
    std::vector<std::complex<double>> work(plan.SpectrumLength());
    // The fill of 99 exposes entries that are never written. Entry 0 must be near zero as well,
    // although work[0] holds 512 * -3000 = -1536000: the magnitudes leave DC out.
    std::vector<double> magnitudes(256, 99.0);
    plan.Magnitudes(window, work, magnitudes);
    EXPECT_NEAR(std::abs(work[0]), 512.0 * 3000.0, 1e-6) << "only DC carries the constant";
    for (double m : magnitudes)
        EXPECT_NEAR(m, 0.0, 1e-6);
}

TEST(FourierPlan, MatchesADirectTransform) {
    const std::size_t n = 64;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::fmod(i * 37.0, 11.0) - 5.0;
    FourierPlan plan(n, TSLFourierNormalization::fnNormalize);
    std::vector<std::complex<double>> out(plan.SpectrumLength());
    plan.Forward(x, out);
    for (std::size_t j = 0; j <= n / 2; ++j) {
        std::complex<double> sum;
        for (std::size_t k = 0; k < n; ++k)
            sum += x[k] * std::polar(1.0, -2.0 * std::numbers::pi * j * k / n);
        sum /= static_cast<double>(n);
        EXPECT_NEAR(out[j].real(), sum.real(), 1e-9);
        EXPECT_NEAR(out[j].imag(), sum.imag(), 1e-9);
    }
}

TEST(FourierPlan, RejectsShortArrays) {
    FourierPlan plan(256, TSLFourierNormalization::fnNormalize);
    std::vector<double> in(255);
    // 129 is the full 256 / 2 + 1, so the input, one value short, is the only reason to throw.
    std::vector<std::complex<double>> out(129);
    EXPECT_THROW(plan.Forward(in, out), std::invalid_argument);
}

// Plans are made and dropped on several threads while others execute theirs: the planner lock must
// keep FFTW's planner single-threaded (the ThreadSanitizer build checks this).
TEST(FourierPlan, PlansCanBeMadeAndUsedOnManyThreads) {
    std::vector<std::thread> threads;
    std::vector<double> results(4);
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element of results, so that vector needs no lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &results] {
            const std::size_t n = std::size_t{256} << t;
            std::vector<double> window(n, 0.0);
            for (std::size_t i = 0; i < n; ++i)
                window[i] = std::cos(2.0 * std::numbers::pi * 3.0 * i / n);
            double last = 0.0;
            for (int round = 0; round < 20; ++round) {
                // Making the plan inside the loop mixes planning, execution and destruction across
                // threads in all 20 rounds.
                FourierPlan plan(n, TSLFourierNormalization::fnNormalize);
                std::vector<std::complex<double>> work(plan.SpectrumLength());
                std::vector<double> magnitudes(n / 2);
                plan.Magnitudes(window, work, magnitudes);
                last = magnitudes[3];
            }
            results[t] = last;
        });
    // The results may be read only after every join. A unit cosine on bin 3 gives 0.5 at each
    // length from 256 to 2048, as the scaling removes n.
    for (auto& thread : threads)
        thread.join();
    for (double r : results)
        EXPECT_NEAR(r, 0.5, 1e-9);
}

} // namespace
} // namespace kelvaton::test

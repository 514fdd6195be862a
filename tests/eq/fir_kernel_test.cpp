/*
 * Checks the FIR kernel that runs the equalizer's taps over samples: creation, single steps, block
 * steps and release. Single steps are verified first against hand-worked outputs, and block steps
 * are then held to the single-step results. A state carries its input history from call to call,
 * so the order of calls on one state is part of every expectation.
 */
#include "eq/FirKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kelvaton::test {
namespace {

// A failed creation is reported here, but the test goes on with whatever the state then holds.
std::unique_ptr<FirState> Create(const std::vector<double>& taps) {
    std::unique_ptr<FirState> state;
    EXPECT_EQ(FirCreate(taps.data(), static_cast<std::int32_t>(taps.size()), state), FirStatus::fsSuccess);
    return state;
}

double Step(double x, FirState* state) {
    // The odd start value exposes a step that reports success without writing its output.
    double y = -99.0;
    EXPECT_EQ(FirStep(x, state, &y), FirStatus::fsSuccess);
    return y;
}

// A single 1 moves one tap further at each step, so the first tap weights the newest sample. After
// five steps it has left the history and the output is 0.
TEST(FirKernel, ImpulseReturnsTheTapsInTheGivenOrder) {
    const std::vector<double> taps = {0.5, -1.25, 3.0, 0.125, 7.0};
    auto state = Create(taps);
    for (std::size_t k = 0; k < taps.size(); ++k)
        EXPECT_EQ(Step(k == 0 ? 1.0 : 0.0, state.get()), taps[k]) << k;
    EXPECT_EQ(Step(0.0, state.get()), 0.0);
}

TEST(FirKernel, OneTapScalesEachSample) {
    auto state = Create({-2.5});
    for (double x : {1.0, -3.0, 0.0, 1e6})
        EXPECT_EQ(Step(x, state.get()), -2.5 * x);
}

TEST(FirKernel, FirstOutputsSeeZerosForTheMissingHistory) {
    auto state = Create({1.0, 10.0, 100.0, 1000.0});
    EXPECT_EQ(Step(1.0, state.get()), 1.0);
    EXPECT_EQ(Step(1.0, state.get()), 11.0);
    EXPECT_EQ(Step(1.0, state.get()), 111.0);
    EXPECT_EQ(Step(1.0, state.get()), 1111.0);
    EXPECT_EQ(Step(2.0, state.get()), 1112.0); // 2*1 + 1*10 + 1*100 + 1*1000
}

// The state keeps its own copy of the taps: the outputs are 1 and 2, not 50 and 60.
TEST(FirKernel, TheCallerMayChangeItsTapsAfterCreation) {
    std::vector<double> taps = {1.0, 2.0};
    auto state = Create(taps);
    taps = {50.0, 60.0};
    EXPECT_EQ(Step(1.0, state.get()), 1.0);
    EXPECT_EQ(Step(0.0, state.get()), 2.0);
}

TEST(FirKernel, StatusesOfMisuse) {
    std::unique_ptr<FirState> state;
    const double taps[] = {1.0};
    EXPECT_EQ(FirCreate(nullptr, 1, state), FirStatus::fsMissingArgument);
    EXPECT_EQ(FirCreate(taps, 0, state), FirStatus::fsInvalidTapCount);
    EXPECT_EQ(FirCreate(taps, -3, state), FirStatus::fsInvalidTapCount);
    // The rejected creations left the state empty, which the null-state checks below rely on.
    EXPECT_FALSE(state);

    double y = 0.0;
    EXPECT_EQ(FirStep(1.0, nullptr, &y), FirStatus::fsMissingArgument);
    EXPECT_EQ(FirRelease(state), FirStatus::fsMissingArgument);

    ASSERT_EQ(FirCreate(taps, 1, state), FirStatus::fsSuccess);
    EXPECT_EQ(FirStep(1.0, state.get(), nullptr), FirStatus::fsMissingArgument);
    EXPECT_EQ(FirStepBlock(nullptr, &y, 1, state.get()), FirStatus::fsMissingArgument);
    // Overwriting Kind makes the state count as not live, so every entry point must refuse it.
    state->Kind = 0;
    y = 42.0;
    EXPECT_EQ(FirStep(1.0, state.get(), &y), FirStatus::fsInvalidKind);
    // A refused step leaves the output variable as it was.
    EXPECT_EQ(y, 42.0);
    EXPECT_EQ(FirStepBlock(&y, &y, 1, state.get()), FirStatus::fsInvalidKind);
    EXPECT_EQ(FirRelease(state), FirStatus::fsInvalidKind);
    // The refused release kept the state in place, so restoring Kind lets the next release succeed
    // and empty it.
    state->Kind = FirState::LiveKind;
    EXPECT_EQ(FirRelease(state), FirStatus::fsSuccess);
    EXPECT_FALSE(state);
}

// The block path is what the equalizer runs: it must be FirStep, bit for bit, including the state it
// leaves for the next call, across chunk boundaries, short calls and calls of one sample.
TEST(FirKernel, BlockStepsAreBitIdenticalToSingleSteps) {
    // A fixed seed gives the same taps and samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-30000.0, 30000.0);
    for (std::int32_t n : {1, 2, 3, 17, 41, 64, 300}) {
        std::vector<double> taps(static_cast<std::size_t>(n));
        for (double& t : taps)
            t = value(random) / 30000.0;
        auto single = Create(taps);
        auto block = Create(taps);
        // Sizes of 0 and 1, and those just below, at and above 41 and 256, put block ends at many
        // different places relative to the history.
        const std::int32_t sizes[] = {1, 0, 5, 40, 41, 42, 255, 256, 257, 1024, 3, 600, 16, 15, 17, 1};
        for (std::int32_t size : sizes) {
            std::vector<double> x(static_cast<std::size_t>(size));
            for (double& v : x)
                v = std::round(value(random));
            // The reference is computed first, because the block call overwrites its input.
            std::vector<double> expected(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                expected[i] = Step(x[i], single.get());
            std::vector<double> y = x; // filtered in place, as the equalizer does
            ASSERT_EQ(FirStepBlock(y.data(), y.data(), size, block.get()), FirStatus::fsSuccess);
            // Comparing bytes also tells -0.0 from 0.0, which == would accept. The empty case is
            // skipped because data() may then be null.
            ASSERT_TRUE(y.empty() || std::memcmp(y.data(), expected.data(), y.size() * sizeof(double)) == 0)
                << "n = " << n << ", block of " << size;
            // Position is where the n values of history start in Delay, so equal positions come
            // before comparing the values themselves.
            ASSERT_EQ(block->Position, single->Position) << "n = " << n << ", block of " << size;
            // The window FirStep reads next must be the same in both.
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_EQ(block->Delay[static_cast<std::size_t>(block->Position + i)],
                          single->Delay[static_cast<std::size_t>(single->Position + i)]);
        }
        // And single steps go on seamlessly after block steps.
        for (int i = 0; i < 3 * n; ++i) {
            const double x = value(random);
            ASSERT_EQ(Step(x, block.get()), Step(x, single.get())) << "n = " << n << ", step " << i;
        }
    }
}

} // namespace
} // namespace kelvaton::test

// The look-ahead limiter on its own: what it leaves alone, how it meets a peak, how it lets go.

#include "HeapCounter.h"

#include "audio/PeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kelvaton::test {
namespace {

constexpr std::uint32_t Rate = 44100;
constexpr double High = 32767.0;
constexpr double Low = -32767.0;
const std::uint32_t LookAheadFrames =
    static_cast<std::uint32_t>(std::lround(Rate * PeakLimiter::LookAheadMs / 1000.0)); // 220

// Two planar channels of one block.
struct Block {
    std::vector<double> Left, Right;
    explicit Block(std::size_t frames, double value = 0.0) : Left(frames, value), Right(frames, value) {}
    void Limit(PeakLimiter& limiter) {
        double* planes[] = {Left.data(), Right.data()};
        limiter.Process(planes, 2, static_cast<std::uint32_t>(Left.size()), Low, High);
    }
};

TEST(PeakLimiter, SoundInsideTheRangeIsNotTouched) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(Low, High);
    PeakLimiter limiter;
    limiter.Start(Rate, 1024);
    for (int b = 0; b < 20; ++b) {
        Block block(1024);
        for (std::size_t i = 0; i < 1024; ++i) {
            block.Left[i] = u(random);
            block.Right[i] = u(random) / 3.0;
        }
        block.Left[100] = High; // at full scale exactly is still inside
        block.Right[200] = Low;
        block.Left[300] = High + 0.49; // and so is what rounds to full scale
        block.Right[400] = Low - 0.49;
        const Block in = block;
        block.Limit(limiter);
        ASSERT_EQ(block.Left, in.Left);
        ASSERT_EQ(block.Right, in.Right);
        ASSERT_EQ(limiter.Gain(), 1.0);
    }
}

// A steady level of 1000 on both channels with a burst far over the range on the left: the gain of
// every frame can be read off either channel's output.
TEST(PeakLimiter, MeetsAPeakOnTimeWithARampAndReleasesSlowly) {
    struct Case {
        const char* name;
        std::size_t burstAt; // frame of the second block where the burst starts
    };
    const Case cases[] = {
        {"burst well inside the block", 600},
        {"burst in the first frames of the block", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiter limiter;
        limiter.Start(Rate, 1024);
        std::vector<double> gains;
        std::vector<double> left;
        const std::size_t burstEnd = c.burstAt + 50;
        for (int b = 0; b < 40; ++b) {
            Block block(1024, 1000.0);
            if (b == 1)
                for (std::size_t i = c.burstAt; i < burstEnd; ++i)
                    block.Left[i] = 4.0 * High * (i % 2 == 0 ? 1.0 : -1.0);
            const Block in = block;
            block.Limit(limiter);
            for (std::size_t i = 0; i < 1024; ++i) {
                ASSERT_LE(std::abs(block.Left[i]), High * (1 + 1e-12)) << "frame " << i << " of block " << b;
                gains.push_back(block.Right[i] / in.Right[i]);
                left.push_back(block.Left[i]);
            }
        }
        const std::size_t burst = 1024 + c.burstAt;
        // Untouched until the burst comes into sight, then a ramp reaching a quarter at the burst.
        const std::size_t firstLowered = burst > LookAheadFrames + 1024 ? burst - LookAheadFrames : 1024;
        for (std::size_t i = 0; i < firstLowered; ++i)
            ASSERT_EQ(gains[i], 1.0) << "frame " << i;
        EXPECT_LT(gains[firstLowered], 1.0);
        EXPECT_NEAR(gains[burst], 0.25, 1e-9);
        const double rampStep = 0.75 / static_cast<double>(burst - firstLowered + 1);
        for (std::size_t i = firstLowered; i <= burst; ++i)
            ASSERT_NEAR(gains[i - 1] - gains[i], rampStep, 1e-9) << "a straight ramp, frame " << i;
        // The burst itself is at full scale, not flattened below it.
        EXPECT_NEAR(std::abs(left[burst]), High, 1e-6);
        // Held through the burst, then rising no faster than the release allows, back to 1 exactly.
        const double release = std::pow(10.0, PeakLimiter::ReleaseDbPerSecond / 20.0 / Rate);
        std::size_t back = 0;
        for (std::size_t i = burstEnd + 1024; i < gains.size(); ++i) {
            ASSERT_LE(gains[i], gains[i - 1] * release * (1 + 1e-12)) << "frame " << i;
            ASSERT_GE(gains[i], gains[i - 1]) << "frame " << i;
            if (back == 0 && gains[i] == 1.0)
                back = i;
        }
        ASSERT_GT(back, 0u) << "the gain came back";
        // 12 dB at 30 dB a second: about 0.4 s.
        EXPECT_NEAR(static_cast<double>(back - burstEnd - 1024) / Rate,
                    12.04 / PeakLimiter::ReleaseDbPerSecond, 0.01);
        EXPECT_EQ(limiter.Gain(), 1.0);
    }
}

TEST(PeakLimiter, LimitingAllocatesNothingOnceStarted) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "the sanitizers keep their own allocator";
    PeakLimiter limiter;
    limiter.Start(Rate, 1024);
    Block block(1024);
    double* planes[] = {block.Left.data(), block.Right.data()};
    const long long before = ThisThreadsAllocations();
    for (int b = 0; b < 50; ++b) {
        for (std::size_t i = 0; i < 1024; ++i)
            block.Left[i] = block.Right[i] = 3.0 * High * std::sin(2 * M_PI * 1000 * (b * 1024.0 + i) / Rate);
        limiter.Process(planes, 2, 1024, Low, High);
    }
    EXPECT_EQ(ThisThreadsAllocations() - before, 0);
    EXPECT_LT(limiter.Gain(), 0.5);
}

} // namespace
} // namespace kelvaton::test

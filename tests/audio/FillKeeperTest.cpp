// Keeping the device from running dry: when the keeper stretches, and what a stretched block holds.

#include "audio/ALFillKeeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace kelvaton {
namespace {

using namespace std::chrono_literals;
using Clock = TALFillKeeper::Clock;

// One level every 23 ms (a block's time) over a span; returns the frames the keeper added.
struct Feeder {
    TALFillKeeper& Keeper;
    Clock::time_point Now{};
    std::uint64_t Second(std::int64_t level) {
        std::uint64_t added = 0;
        for (const auto end = Now + 1s; Now < end; Now += 23ms)
            added += Keeper.FramesToAdd(Now, level);
        return added;
    }
};

TEST(FillKeeper, StretchesTheSecondAfterOneWhoseTroughSankBelowTheFullLevel) {
    TALFillKeeper keeper(1000, 10000, 1s);
    Feeder feed{keeper};
    EXPECT_EQ(feed.Second(0), 0u);    // the first second after a start only watches
    EXPECT_EQ(feed.Second(4000), 0u); // and does not count: 4000 is the level when full
    EXPECT_EQ(feed.Second(3500), 0u);
    EXPECT_EQ(feed.Second(3100), 0u); // a dip within the margin passes
    EXPECT_EQ(feed.Second(2999), 0u); // this second sank too far...
    const std::uint64_t stretched = feed.Second(2999);
    EXPECT_GE(stretched, 43u); // ...so every block of the next one is a frame longer
    EXPECT_LE(stretched, 44u);
    EXPECT_GT(feed.Second(4000), 0u); // still after the low second
    EXPECT_EQ(feed.Second(4000), 0u); // back up: nothing more
    EXPECT_EQ(keeper.AddedFrames(), stretched + 44u);
}

TEST(FillKeeper, TheFullLevelIsCappedAndForgottenAtAReset) {
    TALFillKeeper keeper(1000, 5000, 1s);
    Feeder feed{keeper};
    feed.Second(0);
    feed.Second(9000); // a burst above what the chain can hold when full: taken as 5000
    feed.Second(4500);
    EXPECT_EQ(feed.Second(4500), 0u);
    keeper.Reset();
    feed.Second(0);
    feed.Second(2000); // the new full level
    feed.Second(1500);
    EXPECT_EQ(feed.Second(1500), 0u);
}

struct StretchCase {
    std::uint32_t Bits;
    std::int64_t From, To; // a ramp over the block, as signed values (8-bit: as stored, 0..255)
};

class StretchBlockWidths : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchBlockWidths, ARampStaysARampOneFrameLonger) {
    const StretchCase c = GetParam();
    const std::uint32_t frames = 1024;
    TALAudioBuffer block(44100, 3, frames, 2, c.Bits);
    auto value = [&](double at) {
        return static_cast<double>(c.From) + static_cast<double>(c.To - c.From) * at / (frames - 1);
    };
    const std::int64_t mirror = c.Bits == 8 ? 255 : 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int64_t>(std::llround(value(i)));
        block.WriteSample(i, 0, v);
        block.WriteSample(i, 1, mirror - v);
    }
    const TALAudioBuffer out = StretchBlock(block, frames + 1);
    ASSERT_EQ(out.SampleCount(), frames + 1);
    EXPECT_EQ(out.ContainerBits(), c.Bits);
    auto signedAt = [&](std::uint32_t i, std::uint32_t ch) {
        std::int64_t v = out.ReadSample(i, ch);
        if (c.Bits == 24 && v >= 0x800000)
            v -= 0x1000000;
        return v;
    };
    for (std::uint32_t i = 0; i <= frames; ++i) {
        const double expected = value(i * static_cast<double>(frames - 1) / frames);
        ASSERT_NEAR(static_cast<double>(signedAt(i, 0)), expected, 1.0) << "frame " << i;
        ASSERT_NEAR(static_cast<double>(signedAt(i, 1)), static_cast<double>(mirror) - expected, 1.0)
            << "frame " << i;
    }
    EXPECT_EQ(signedAt(0, 0), c.From);
    EXPECT_EQ(signedAt(frames, 0), c.To);
}

INSTANTIATE_TEST_SUITE_P(Widths, StretchBlockWidths,
                         ::testing::Values(StretchCase{8, 0, 255}, StretchCase{16, -30000, 30000},
                                           StretchCase{24, -4'000'000, 4'000'000},
                                           StretchCase{32, -2'000'000'000, 2'000'000'000}));

} // namespace
} // namespace kelvaton

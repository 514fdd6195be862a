/*
 * Checks that ExtractChannel copies one channel out of interleaved PCM frames into a float or
 * double buffer without scaling the integer values. The parameterised test reads both channels of
 * a two-frame stereo buffer at 8, 16, 24 and 32 bits; the others cover the 8-bit zero level, a
 * start in the middle of wide frames, and refused widths.
 */
#include "CaseName.h"
#include "meters/SampleSplit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvaton::test {
namespace {

struct SplitCase {
    const char* Name;
    unsigned Width;
    std::vector<std::uint8_t> Bytes; // two frames of two channels
    std::vector<double> Left;        // with zero8 = 127
    std::vector<double> Right;
};

class ExtractChannelCase : public testing::TestWithParam<SplitCase> {};

TEST_P(ExtractChannelCase, ReadsEachChannelWithoutScaling) {
    const SplitCase& c = GetParam();
    // Bytes per frame for two channels: at 24 bits, 2 * 24 / 8 = 6.
    const std::size_t align = 2 * c.Width / 8;
    std::vector<double> left(2), right(2);
    // The last argument shifts 8-bit samples only: byte 128 reads as 128 - 127 = 1, while the
    // wider cases also pass 127 and expect plain signed values.
    ASSERT_TRUE(ExtractChannel(c.Bytes.data(), c.Width, align, 0, 0, 2, left.data(), 127));
    ASSERT_TRUE(ExtractChannel(c.Bytes.data(), c.Width, align, 1, 0, 2, right.data(), 127));
    EXPECT_EQ(left, c.Left);
    EXPECT_EQ(right, c.Right);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ExtractChannelCase,
    testing::Values(SplitCase{"Eight", 8, {128, 0, 255, 127}, {1.0, 128.0}, {-127.0, 0.0}},
                    SplitCase{"Sixteen",
                              16,
                              {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00},
                              {-32768.0, -1.0},
                              {32767.0, 1.0}},
                    SplitCase{"TwentyFour",
                              24,
                              {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 0x00},
                              {-8388608.0, -2.0},
                              {8388607.0, 2.0}},
                    SplitCase{
                        "ThirtyTwo",
                        32,
                        {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFD, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0},
                        {-2147483648.0, -3.0},
                        {2147483647.0, 3.0}}),
    CaseName());

TEST(ExtractChannel, MetersReadEightBitAsTheRawByte) {
    const std::vector<std::uint8_t> bytes{128, 0, 255};
    std::vector<float> out(3);
    ASSERT_TRUE(ExtractChannel(bytes.data(), 8, 1, 0, 0, 3, out.data(), 0));
    EXPECT_EQ(out, (std::vector<float>{128.0f, 0.0f, 255.0f}));
}

TEST(ExtractChannel, StartsAtTheGivenFrameOfAWideFrame) {
    // Six-channel 16-bit frames; channel 4 of frames 1 and 2.
    std::vector<std::uint8_t> bytes(3 * 12, 0);
    // Frame 1 begins at byte 12, and channel 4 lies 4 * 2 = 8 bytes into it.
    bytes[12 + 8] = 7;
    // Low byte first, so F9 FF is 0xFFF9, which is -7 in 16-bit two's complement.
    bytes[24 + 8] = 0xF9;
    bytes[24 + 9] = 0xFF;
    std::vector<double> out(2);
    ASSERT_TRUE(ExtractChannel(bytes.data(), 16, 12, 4, 1, 2, out.data(), 127));
    EXPECT_EQ(out, (std::vector<double>{7.0, -7.0}));
}

TEST(ExtractChannel, OtherWidthsWriteNothing) {
    const std::vector<std::uint8_t> bytes(16, 1);
    // The 42s survive only if a refused width leaves the output buffer untouched.
    std::vector<double> out(2, 42.0);
    EXPECT_FALSE(ExtractChannel(bytes.data(), 20, 6, 0, 0, 2, out.data(), 127));
    EXPECT_FALSE(ExtractChannel(bytes.data(), 64, 16, 0, 0, 1, out.data(), 127));
    EXPECT_EQ(out, (std::vector<double>{42.0, 42.0}));
}

} // namespace
} // namespace kelvaton::test

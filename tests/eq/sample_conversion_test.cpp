/*
 * Pins down the conversion between packed little-endian PCM samples and doubles. Reading is
 * checked against literal bytes; the write cases then convert a double and read it back through
 * ReadChannelSamples, so they depend on the read results holding. The last test works inside an
 * interleaved block, where neighbouring channels and frames must keep their bytes. Values stay on
 * the integer scale of the width and are not brought to -1..1.
 */
#include "eq/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvaton::test {
namespace {

// Widths 4 and 12 take the next whole byte, yet 20 gives 0 and not 3, so the result can't be
// replaced by rounding bits up to bytes.
TEST(SampleConversion, WidthsByBits) {
    EXPECT_EQ(FilterSampleBytes(8), 1);
    EXPECT_EQ(FilterSampleBytes(4), 1);
    EXPECT_EQ(FilterSampleBytes(12), 2);
    EXPECT_EQ(FilterSampleBytes(16), 2);
    EXPECT_EQ(FilterSampleBytes(24), 3);
    EXPECT_EQ(FilterSampleBytes(32), 4);
    EXPECT_EQ(FilterSampleBytes(20), 0);
    EXPECT_EQ(FilterSampleBytes(0), 0);
    EXPECT_EQ(FilterSampleBytes(40), 0);
}

struct ReadCase {
    const char* name;
    int bytes;
    std::vector<std::uint8_t> sample;
    double expected;
};

TEST(SampleConversion, ReadsEachWidth) {
    // Eight-bit samples are unsigned with their zero at 127, so 255 reads as 255 - 127 = 128.
    // Wider ones are signed: 0x34 0x12 is 0x1234 = 4660.
    const ReadCase cases[] = {
        {"8-bit zero level", 1, {127}, 0.0},
        {"8-bit top", 1, {255}, 128.0},
        {"8-bit bottom", 1, {0}, -127.0},
        {"16-bit", 2, {0x00, 0x80}, -32768.0},
        {"16-bit positive", 2, {0x34, 0x12}, 4660.0},
        {"24-bit all ones", 3, {255, 255, 255}, -1.0},
        {"24-bit top", 3, {255, 255, 127}, 8388607.0},
        {"24-bit bottom", 3, {0, 0, 128}, -8388608.0},
        {"32-bit", 4, {0, 0, 0, 0x80}, -2147483648.0},
        {"32-bit positive", 4, {1, 2, 3, 4}, 67305985.0},
    };
    for (const ReadCase& c : cases) {
        // No sample can read as -1234.5, so a call that stores nothing fails the check.
        double x = -1234.5;
        ReadChannelSamples(c.sample.data(), c.bytes, 1, 0, 0, 1, &x);
        EXPECT_EQ(x, c.expected) << c.name;
    }
}

struct WriteCase {
    const char* name;
    int bytes;
    double y;
    std::int64_t stored; // as ReadChannelSamples gives it back
};

TEST(SampleConversion, WritesClampedAndRoundedHalfToEven) {
    // The low limit when writing is one above the lowest value a read can return: -32768 goes in
    // as -32767. In 8 bits the 127 is added before rounding, so 0.5 reads back as 1; rounding
    // first would give 0.
    const WriteCase cases[] = {
        {"8-bit zero", 1, 0.0, 0},
        {"8-bit below", 1, -500.0, -127},
        {"8-bit above", 1, 500.0, 128},
        {"8-bit tie", 1, 0.5, 1},       // 127.5 is stored as 128 (even)
        {"8-bit other tie", 1, 1.5, 1}, // 128.5 is stored as 128 too
        {"16-bit tie down", 2, 2.5, 2},
        {"16-bit tie up", 2, 3.5, 4},
        {"16-bit negative tie", 2, -2.5, -2},
        {"16-bit low limit", 2, -32768.0, -32767},
        {"16-bit far below", 2, -1e9, -32767},
        {"16-bit above", 2, 40000.0, 32767},
        {"24-bit limits", 3, -9e6, -8388607},
        {"24-bit", 3, 1234567.4, 1234567},
        {"32-bit low limit", 4, -3e9, -2147483647},
        {"32-bit high limit", 4, 3e9, 2147483647},
        {"not a number", 2, std::nan(""), 0},
        {"8-bit not a number", 1, std::nan(""), 0},
    };
    for (const WriteCase& c : cases) {
        std::vector<std::uint8_t> sample(static_cast<std::size_t>(c.bytes), 0xAA);
        WriteChannelSamples(&c.y, c.bytes, 1, 0, 0, 1, sample.data());
        double back = 0.0;
        ReadChannelSamples(sample.data(), c.bytes, 1, 0, 0, 1, &back);
        EXPECT_EQ(back, static_cast<double>(c.stored)) << c.name;
    }
}

TEST(SampleConversion, TouchesOnlyItsChannel) {
    // Three channels of 24-bit samples, two frames; channel 1 from frame 1 on.
    std::vector<std::uint8_t> data(2 * 3 * 3, 0x11);
    const double y = -2.0;
    WriteChannelSamples(&y, 3, 3, 1, 1, 1, data.data());
    // Bytes 0 to 11 and 15 to 17 must keep the fill value.
    std::vector<std::uint8_t> expected(data.size(), 0x11);
    expected[12] = 0xFE; // -2, low byte first, at (1 * 3 + 1) * 3
    expected[13] = 0xFF;
    expected[14] = 0xFF;
    EXPECT_EQ(data, expected);
    double x = 0.0;
    ReadChannelSamples(data.data(), 3, 3, 1, 1, 1, &x);
    EXPECT_EQ(x, -2.0);
}

} // namespace
} // namespace kelvaton::test

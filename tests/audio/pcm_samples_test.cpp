#include "audio/PcmSamples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvaton {
namespace {

struct PcmCase {
    const char* name;
    std::vector<std::uint8_t> bytes; // one stored sample, little-endian
    std::int32_t value;              // what LoadPcm gives for it
};

// Every width at its bottom, top, zero and both sides of the sign boundary.
const PcmCase Cases[] = {
    {"8-bit bottom", {0x00}, 0},
    {"8-bit below zero level", {0x7E}, 126},
    {"8-bit zero level", {0x7F}, 127},
    {"8-bit top bit", {0x80}, 128},
    {"8-bit top", {0xFF}, 255},
    {"16-bit min", {0x00, 0x80}, -32768},
    {"16-bit max", {0xFF, 0x7F}, 32767},
    {"16-bit zero", {0x00, 0x00}, 0},
    {"16-bit minus one", {0xFF, 0xFF}, -1},
    {"16-bit byte order", {0x34, 0x12}, 0x1234},
    {"24-bit min", {0x00, 0x00, 0x80}, -8388608},
    {"24-bit max", {0xFF, 0xFF, 0x7F}, 8388607},
    {"24-bit zero", {0x00, 0x00, 0x00}, 0},
    {"24-bit minus one", {0xFF, 0xFF, 0xFF}, -1},
    {"24-bit byte order", {0x56, 0x34, 0x12}, 0x123456},
    {"32-bit min", {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
    {"32-bit max", {0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
    {"32-bit zero", {0x00, 0x00, 0x00, 0x00}, 0},
    {"32-bit minus one", {0xFF, 0xFF, 0xFF, 0xFF}, -1},
    {"32-bit byte order", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
};

template <int Bytes> void CheckWidth(const PcmCase& c) {
    EXPECT_EQ(LoadPcm<Bytes>(c.bytes.data()), c.value) << c.name;
    // A store between guard bytes writes exactly its own bytes, and loads back the same.
    std::vector<std::uint8_t> stored(Bytes + 2, 0xA5);
    StorePcm<Bytes>(stored.data() + 1, c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + 1, stored.end() - 1), c.bytes) << c.name;
    EXPECT_EQ(stored.front(), 0xA5) << c.name;
    EXPECT_EQ(stored.back(), 0xA5) << c.name;
}

TEST(PcmSamples, LoadsAndStoresEveryWidth) {
    for (const PcmCase& c : Cases) {
        const auto bytes = static_cast<unsigned>(c.bytes.size());
        switch (bytes) {
        case 1:
            CheckWidth<1>(c);
            break;
        case 2:
            CheckWidth<2>(c);
            break;
        case 3:
            CheckWidth<3>(c);
            break;
        case 4:
            CheckWidth<4>(c);
            break;
        }
        // The run-time width gives the same as the compile-time one.
        EXPECT_EQ(LoadPcm(c.bytes.data(), bytes), c.value) << c.name;
        std::vector<std::uint8_t> stored(bytes);
        StorePcm(stored.data(), bytes, c.value);
        EXPECT_EQ(stored, c.bytes) << c.name;
    }
}

TEST(PcmSamples, StoresKeepTheLowBytes) {
    std::uint8_t p[4] = {};
    StorePcm<2>(p, 32768); // one past the top wraps to the bottom
    EXPECT_EQ(LoadPcm<2>(p), -32768);
    StorePcm<3>(p, -8388609); // one below the bottom wraps to the top
    EXPECT_EQ(LoadPcm<3>(p), 8388607);
    StorePcm<1>(p, 256 + 5);
    EXPECT_EQ(LoadPcm<1>(p), 5);
    StorePcm(p, 4u, std::int64_t{1} << 32 | 7);
    EXPECT_EQ(LoadPcm<4>(p), 7);
}

TEST(PcmSamples, RunsReadOneChannelOfInterleavedFrames) {
    // Three frames of 24-bit stereo; the right channel holds the sign boundary.
    const std::vector<std::uint8_t> frames = {
        1, 0, 0, 0xFF, 0xFF, 0xFF, //
        2, 0, 0, 0x00, 0x00, 0x80, //
        3, 0, 0, 0xFF, 0xFF, 0x7F,
    };
    double right[3] = {};
    ASSERT_TRUE(LoadPcmRun(frames.data() + 3, 3u, 6, 3, right, PcmZero8));
    EXPECT_EQ(right[0], -1.0);
    EXPECT_EQ(right[1], -8388608.0);
    EXPECT_EQ(right[2], 8388607.0);

    // 8-bit samples lose the caller's zero level; the other widths ignore it.
    const std::uint8_t bytes8[] = {0, 127, 255};
    float level[3] = {};
    ASSERT_TRUE(LoadPcmRun(bytes8, 1u, 1, 3, level, PcmZero8));
    EXPECT_EQ(level[0], -127.0f);
    EXPECT_EQ(level[1], 0.0f);
    EXPECT_EQ(level[2], 128.0f);
    ASSERT_TRUE(LoadPcmRun(bytes8, 1u, 1, 3, level, 0));
    EXPECT_EQ(level[2], 255.0f);

    double untouched = 42.0;
    EXPECT_FALSE(LoadPcmRun(frames.data(), 5u, 5, 1, &untouched, 0));
    EXPECT_EQ(untouched, 42.0);
}

} // namespace
} // namespace kelvaton

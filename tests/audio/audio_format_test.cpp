/*
 * Checks the stream format object: its defaults, the limits on assigned values, the format record
 * derived from them and the change hook. Setters clamp first and then store, and the record
 * follows from the stored values, so tests assign through a setter and read back through getters
 * or Record. With an owning stage, a change also calls a hook under that stage's lock.
 */
#include "audio/ALAudioFormat.h"
#include "audio/ALStage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvaton::test {
namespace {

// The record is compared as raw bytes because its layout is part of what it promises. Numbers are
// expected low byte first: 44100 is 0xAC44, stored as 0x44, 0xAC.
TEST(AudioFormat, DefaultsAndRecordLayout) {
    TALAudioFormat f;
    EXPECT_EQ(f.Channels(), 2u);
    EXPECT_EQ(f.Bits(), 16u);
    EXPECT_EQ(f.SampleRate(), 11025u);
    EXPECT_EQ(f.ChannelMask().Value(), 3u);
    EXPECT_EQ(f.BufferSize(), 1024u);

    f.SetSampleRate(44100);
    const FormatRecord r = f.Record();
    unsigned char bytes[40];
    std::memcpy(bytes, &r, 40);
    const unsigned char expected[40] = {
        0xFE, 0xFF, 2,    0,    0x44, 0xAC, 0,    0, // tag, channels, 44100
        0x10, 0xB1, 0x02, 0,    4,    0,    16,   0, // 176400 bytes/s, align 4, 16 bits
        22,   0,    16,   0,    3,    0,    0,    0, // extension 22, valid 16, mask 3
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 40));
}

// One row of the clamp table. Setter and getter are member pointers, so properties of the same
// shape can share one loop.
struct ClampCase {
    const char* What;
    void (TALAudioFormat::*Set)(std::uint32_t);
    std::uint32_t (TALAudioFormat::*Get)() const;
    std::uint32_t Value;
    std::uint32_t Expected;
};

// Out-of-range values move to the nearest limit and are not refused. 20 bits stays 20, since Bits
// counts valid bits and the rounding to whole bytes shows only in ContainerBits.
TEST(AudioFormat, AssignmentsAreClamped) {
    const ClampCase cases[] = {
        {"channels 0", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 0, 1},
        {"channels 33", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 33, 32},
        {"channels 6", &TALAudioFormat::SetChannels, &TALAudioFormat::Channels, 6, 6},
        {"bits 4", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 4, 8},
        {"bits 40", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 40, 32},
        {"bits 20", &TALAudioFormat::SetBits, &TALAudioFormat::Bits, 20, 20},
        {"buffer 0", &TALAudioFormat::SetBufferSize, &TALAudioFormat::BufferSize, 0, 1},
        {"rate any", &TALAudioFormat::SetSampleRate, &TALAudioFormat::SampleRate, 7, 7},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh object. No expected value equals a default, so a setter
        // that did nothing would fail its row.
        TALAudioFormat f;
        (f.*c.Set)(c.Value);
        EXPECT_EQ((f.*c.Get)(), c.Expected) << c.What;
    }
}

// 20 bits take 3 bytes, so two channels make a 6-byte frame and 288000 bytes per second at 48000
// Hz. Going to one channel halves the frame to 3 bytes without setting the bits again.
TEST(AudioFormat, DerivedValuesFollowAssignments) {
    TALAudioFormat f;
    f.SetBits(20);
    EXPECT_EQ(f.ContainerBits(), 24u);
    EXPECT_EQ(f.BlockAlign(), 6u);
    f.SetSampleRate(48000);
    EXPECT_EQ(f.BytesPerSecond(), 6u * 48000);
    f.SetChannels(1);
    EXPECT_EQ(f.BlockAlign(), 3u);
    EXPECT_EQ(f.Record().ValidBitsPerSample, 20);
    EXPECT_EQ(f.Record().BitsPerSample, 24);
    f.SetBufferSize(512); // does not touch the record
    EXPECT_EQ(f.Record().BlockAlign, 3);
    f.SetChannelMask(TALSpeakers{TALSpeaker::spFrontCenter});
    EXPECT_EQ(f.Record().ChannelMask, 4u);
}

// Channels, bits and buffer size are compared after clamping, so only the first SetChannels(0)
// counts, as 2 becomes 1. Rate and mask notify even when nothing differs, which brings the count
// to 3.
TEST(AudioFormat, WhichSettersCompareAndWhichAlwaysNotify) {
    TALStage owner;
    int changes = 0;
    bool lockedInHook = false;
    // The hook refers to locals declared before f, so they outlive it. lockedInHook is overwritten
    // on each call and ends up describing the last one.
    TALAudioFormat f(&owner, [&] {
        ++changes;
        lockedInHook = owner.LockHeldByCurrentThread();
    });
    f.SetChannels(2); // equal: nothing
    f.SetBits(16);    // equal
    f.SetBufferSize(1024);
    f.SetChannels(0); // becomes 1: a change
    f.SetChannels(0); // clamped value equal: nothing
    EXPECT_EQ(changes, 1);
    f.SetSampleRate(11025);            // always
    f.SetChannelMask(f.ChannelMask()); // always
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(lockedInHook);
    // The lock the hook saw is the setter's own and is released again by the time the setter
    // returns.
    EXPECT_FALSE(owner.LockHeldByCurrentThread());
}

} // namespace
} // namespace kelvaton::test

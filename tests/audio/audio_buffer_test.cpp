/*
 * Pins down, with exact numbers, how TALAudioBuffer behaves and how the BufferPool behind it hands
 * out storage. A copied block shares its area with the original, and a writing call on a block
 * with several owners first moves it to an area of its own; the tests see this through
 * SharesStorageWith, OwnerCount and the raw pointers. The arithmetic tests put values in with
 * WriteSample, run an operation such as Scale, AddFrom or CopyTo, and compare what ReadSample
 * reports. The pool is a single shared instance, so its allocation counter only means something
 * relative to an earlier reading.
 */
#include "audio/ALAudioBuffer.h"
#include "audio/BufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelvaton::test {
namespace {

// Channel mask 3 is front left plus front right. A frame takes 4 bytes, so an area must hold 40
// bytes of record plus 4 per frame, rounded up to a power of two.
TALAudioBuffer Stereo16(std::uint32_t frames) {
    return TALAudioBuffer(44100, 3, frames, 2, 16);
}

// Returns the message instead of letting the exception out, so a wrong text and a missing throw
// both show up as a string mismatch. An exception that is not an out_of_range passes through.
std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no error";
}

// The record sits in front of the samples in the same area: 40 + 4096 = 4136 bytes, just too many
// for 4096, hence 8192.
TEST(AudioBuffer, StereoBlockOf1024FramesTakesAn8192ByteArea) {
    TALAudioBuffer b = Stereo16(1024);
    EXPECT_EQ(b.SampleCount(), 1024u);
    EXPECT_EQ(b.DataSize(), 4096u);
    EXPECT_EQ(b.AreaSize(), 8192u);
    // ReadPointer lies RecordSize bytes into the area. Stepping back gives the area's start, and
    // it is that start, not the first sample, which is on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.ReadPointer() - TALAudioBuffer::RecordSize) % 32, 0u);
    EXPECT_EQ(BufferPool::AreaSizeFor(1), 4u);
    EXPECT_EQ(BufferPool::AreaSizeFor(4137), 8192u);
    // One byte over 2^30 is refused, not rounded up to 2^31.
    EXPECT_THROW(BufferPool::AreaSizeFor((std::size_t{1} << 30) + 1), std::bad_alloc);
}

TEST(AudioBuffer, CreationFromValuesBuildsTheRecordAndClamps) {
    // 20 valid bits need three whole bytes, so the container is 24 bits wide and a mono frame
    // takes 3 bytes.
    TALAudioBuffer b(22050, 1, 10, 1, 20);
    EXPECT_EQ(b.SampleRate(), 22050u);
    EXPECT_EQ(b.Channels(), 1u);
    EXPECT_EQ(b.ValidBits(), 20u);
    EXPECT_EQ(b.ContainerBits(), 24u);
    EXPECT_EQ(b.BlockAlign(), 3u);
    EXPECT_EQ(b.Record().FormatTag, 0xFFFE);
    EXPECT_FALSE(b.TimeStamp().Valid);
    TALAudioBuffer c(b.Record(), 7);
    EXPECT_EQ(c.Record(), b.Record());
    EXPECT_EQ(c.SampleCount(), 7u);
    TALAudioBuffer z(44100, 3, 4, 0, 2); // 0 channels, 2 bits: clamped to 1 and 8
    EXPECT_EQ(z.Channels(), 1u);
    EXPECT_EQ(z.ContainerBits(), 8u);
}

TEST(AudioBuffer, ReleasedAreasAreReusedBySameSizeRequests) {
    BufferPool& pool = BufferPool::Instance();
    // Kept only as an address to compare with at the end; the block it came from is gone after the
    // next line and its area is back in the pool.
    const std::uint8_t* first = nullptr;
    { first = Stereo16(1024).ReadPointer(); }
    // Read after the first release, so a free 8192-byte area already exists. The loop needs 4440
    // to 4516 bytes a block and drops each block before asking for the next, so that one area
    // serves the whole loop.
    const std::size_t before = pool.SystemAllocations();
    for (int i = 0; i < 100; ++i) {
        TALAudioBuffer b = Stereo16(1100 + i % 20); // all within 8192-byte areas
        EXPECT_NE(b.ReadPointer(), nullptr);
    }
    EXPECT_EQ(pool.SystemAllocations(), before);
    TALAudioBuffer again = Stereo16(1024);
    EXPECT_EQ(again.ReadPointer(), first);
}

TEST(AudioBuffer, CopiesShareStorageAndCountHoldersAndOwners) {
    TALAudioBuffer a = Stereo16(16);
    TALAudioBuffer b = a;
    EXPECT_TRUE(a.SharesStorageWith(b));
    EXPECT_EQ(a.HolderCount(), 2u);
    EXPECT_EQ(a.OwnerCount(), 2u);
    // Ownership and holding are counted apart: b still keeps the storage alive and can read it,
    // but no longer forces a copy when a writes.
    b.GiveUpOwnership();
    EXPECT_EQ(a.OwnerCount(), 1u);
    EXPECT_EQ(a.HolderCount(), 2u);
    // a is now the only owner: writing does not move it.
    const std::uint8_t* before = a.ReadPointer();
    EXPECT_EQ(a.ModifyPointer(), before);
}

TEST(AudioBuffer, ModifyOnOneSinkLeavesTheOtherSinkAsSent) {
    TALAudioBuffer sent = Stereo16(64);
    for (std::uint32_t f = 0; f < 64; ++f) {
        sent.WriteSample(f, 0, 1000 + f);
        sent.WriteSample(f, 1, -1000 - static_cast<int>(f));
    }
    TALAudioBuffer first = sent;  // sink 1
    TALAudioBuffer second = sent; // sink 2
    // Three owners share the samples here, so scaling in place would halve what the other sink and
    // the sender see. Frame 10 on the left goes from 1010 to 505 in first only.
    first.Scale(0.5);             // in place through ModifyPointer: a private copy
    EXPECT_FALSE(first.SharesStorageWith(second));
    EXPECT_EQ(first.ReadSample(10, 0), 505);
    EXPECT_EQ(second.ReadSample(10, 0), 1010);
    EXPECT_EQ(second.ReadSample(10, 1), -1010);
    EXPECT_EQ(sent.ReadSample(63, 0), 1063);
}

TEST(AudioBuffer, WritePointerCopiesRecordButNotSamplesModifyPointerCopiesBoth) {
    TALAudioBuffer a = Stereo16(8);
    std::memset(a.WritePointer(), 0x11, a.DataSize());
    // Set before the copies are made, so that w can show the time stamp travels with the record to
    // the new area.
    a.SetTimeStamp(true, 100, 200);
    TALAudioBuffer w = a;
    TALAudioBuffer m = a;
    // Only w's record and time stamp are compared below. A caller of WritePointer must fill the
    // samples itself, because a move to a new area does not bring them along.
    w.WritePointer();
    m.ModifyPointer();
    EXPECT_FALSE(w.SharesStorageWith(a));
    EXPECT_EQ(w.Record(), a.Record());
    EXPECT_EQ(w.TimeStamp(), (BlockTimeStamp{true, 100, 200}));
    EXPECT_EQ(0, std::memcmp(m.ReadPointer(), a.ReadPointer(), a.DataSize()));
    EXPECT_EQ(a.OwnerCount(), 1u);
}

TEST(AudioBuffer, SetSampleCount) {
    TALAudioBuffer a = Stereo16(100); // area 512
    // The last sample serves as a marker: shrinking to 50 frames leaves its bytes alone, so it is
    // readable again once the count grows past 99.
    a.WriteSample(99, 1, 4242);
    const std::uint8_t* area = a.ReadPointer();
    a.SetSampleCount(0, true); // nothing
    EXPECT_EQ(a.SampleCount(), 100u);
    a.SetSampleCount(50, false); // smaller: only the size
    EXPECT_EQ(a.SampleCount(), 50u);
    EXPECT_EQ(a.ReadPointer(), area);
    a.SetSampleCount(118, true); // sole owner, 40 + 472 <= 512: in place
    EXPECT_EQ(a.ReadPointer(), area);
    EXPECT_EQ(a.ReadSample(99, 1), 4242);

    // 119 frames need 40 + 476 = 516 bytes, 4 more than the 512-byte area has, so the new area is
    // the next size, 1024.
    TALAudioBuffer shared = a; // two owners: growing moves, keeping the bytes
    shared.SetSampleCount(119, true);
    EXPECT_FALSE(shared.SharesStorageWith(a));
    EXPECT_EQ(shared.AreaSize(), 1024u);
    EXPECT_EQ(shared.ReadSample(99, 1), 4242);
    EXPECT_EQ(shared.Record(), a.Record());

    TALAudioBuffer big = Stereo16(8);
    big.SetSampleCount(1000, false); // area too small: new area, record only
    EXPECT_EQ(big.SampleCount(), 1000u);
    EXPECT_EQ(big.SampleRate(), 44100u);
}

// The texts are compared letter by letter and differ between reading and writing, so a change to
// either message in the buffer class has to be made here too.
TEST(AudioBuffer, RangeErrorsCarryTheirExactTexts) {
    TALAudioBuffer b = Stereo16(4);
    EXPECT_EQ(ErrorText([&] { b.ReadSample(0, 2); }), "Channel out of range = 2");
    EXPECT_EQ(ErrorText([&] { b.ReadSample(4, 0); }), "Index out of range = 4");
    EXPECT_EQ(ErrorText([&] { b.WriteSample(0, 7, 1); }), "Channel out of rabge = 7");
    EXPECT_EQ(ErrorText([&] { b.WriteSample(9, 1, 1); }), "Index out of rabge = 9");
}

// ReadSample widens 8-bit and 24-bit samples as unsigned but 16-bit and 32-bit ones as signed.
// Code doing arithmetic on a 24-bit result has to extend the sign itself: -1 comes back as
// 0xFFFFFF.
TEST(AudioBuffer, ReadSampleRawValuesPerWidth) {
    TALAudioBuffer b8(8000, 1, 1, 1, 8);
    b8.WriteSample(0, 0, 200);
    EXPECT_EQ(b8.ReadSample(0, 0), 200);
    TALAudioBuffer b16(8000, 1, 1, 1, 16);
    b16.WriteSample(0, 0, -2);
    EXPECT_EQ(b16.ReadSample(0, 0), -2);
    TALAudioBuffer b24(8000, 1, 1, 1, 24);
    b24.WriteSample(0, 0, -1);
    EXPECT_EQ(b24.ReadSample(0, 0), 0xFFFFFF); // unsigned 3-byte value
    TALAudioBuffer b32(8000, 1, 1, 1, 32);
    b32.WriteSample(0, 0, -5);
    EXPECT_EQ(b32.ReadSample(0, 0), -5);
}

// 127 is also the zero point AddFrom subtracts for 8-bit blocks, so mixing in silence changes
// nothing.
TEST(AudioBuffer, SilenceIs127For8BitAndZeroOtherwise) {
    TALAudioBuffer b8(8000, 3, 5, 2, 8);
    b8.Silence();
    for (std::size_t i = 0; i < b8.DataSize(); ++i)
        EXPECT_EQ(b8.ReadPointer()[i], 127);
    TALAudioBuffer b24(8000, 3, 5, 2, 24);
    b24.Silence();
    for (std::size_t i = 0; i < b24.DataSize(); ++i)
        EXPECT_EQ(b24.ReadPointer()[i], 0);
}

TEST(AudioBuffer, ScaleRoundsHalfToEvenAndWrapsWithoutSaturation) {
    // Scale multiplies 8-bit samples as plain unsigned bytes, so 100 x 0.5 is 50; ScaleClamped in
    // the next test works around 127 instead. Results too large keep their low bits: 40000 - 65536
    // = -25536, and 400 - 256 = 144.
    struct Case {
        std::uint32_t Bits;
        std::int64_t In;
        double C;
        std::int64_t Out; // as ReadSample reports it
    } cases[] = {
        {16, 5, 0.1, 0},    // 0.5 -> 0
        {16, 15, 0.1, 2},   // 1.5 -> 2
        {16, 25, 0.1, 2},   // 2.5 -> 2
        {16, -15, 0.1, -2}, // -1.5 -> -2
        {16, -25, 0.1, -2},
        {16, 20000, 2.0, -25536},      // 40000 wraps
        {8, 100, 0.5, 50},             // 8-bit scaled as unsigned
        {8, 200, 2.0, 144},            // 400 wraps in a byte
        {24, 0xFFFFFF, 2.0, 0xFFFFFE}, // -1 * 2 = -2
        {32, 2000000000, 2.0, -294967296},
    };
    for (const auto& c : cases) {
        TALAudioBuffer b(8000, 1, 1, 1, c.Bits);
        b.WriteSample(0, 0, c.In);
        b.Scale(c.C);
        EXPECT_EQ(b.ReadSample(0, 0), c.Out) << c.Bits << " bits, " << c.In << " x " << c.C;
    }
}

// The two steps a limiting stage takes store what ScaleClamped stores, ties and the clamp included,
// and hand it the values in between around zero.
TEST(AudioBuffer, ScaledPlanesStoredClampedAreWhatScaleClampedStores) {
    // For 8 bits the plane holds the distance from 127, which is why the range is -127 to 128: 250
    // at 2.0 gives (250 - 127) x 2 = 246, is held at 128 and stored as 255.
    struct Case {
        std::uint32_t Bits;
        std::int64_t In; // as WriteSample takes it
        double C;
        double Planed; // what the plane holds
        double Low, High;
    } cases[] = {
        {16, 5, 0.5, 2.5, -32768, 32767},             // stored 2: half to even
        {16, 20000, 2.0, 40000, -32768, 32767},       // stored 32767
        {16, -20000, 2.0, -40000, -32768, 32767},     // stored -32768
        {8, 128, 0.5, 0.5, -127, 128},                // around 127: stored 127
        {8, 129, 1.5, 3, -127, 128},                  // stored 130
        {8, 250, 2.0, 246, -127, 128},                // stored 255
        {8, 0, 2.0, -254, -127, 128},                 // stored 0
        {24, 0xFFFFFF, 2.5, -2.5, -8388608, 8388607}, // -1 x 2.5: stored -2
        {24, 0x7FFFFF, 2.0, 16777214, -8388608, 8388607},
        {32, 2000000000, 2.0, 4e9, -2147483648.0, 2147483647.0},
        {32, 3, std::nan(""), std::nan(""), -2147483648.0, 2147483647.0}, // stored 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, " << c.In << " x " << c.C);
        TALAudioBuffer clamped(8000, 3, 2, 2, c.Bits);
        // Gives the samples not written below a known value. Silence is zero in a plane at every
        // width, so the untouched plane entries for frame 0 match it.
        clamped.Silence();
        clamped.WriteSample(1, 1, c.In);
        TALAudioBuffer twoSteps = clamped;
        clamped.ScaleClamped(0, 2, c.C);
        double left[2] = {}, right[2] = {};
        double* planes[] = {left, right};
        // Takes frames 1 up to but not including 2. Planes are indexed by the block's own frame
        // number, so the value lands in right[1], not right[0].
        twoSteps.ScaledToPlanes(1, 2, c.C, planes);
        // NaN compares unequal even to itself, so EXPECT_EQ would fail on the right answer.
        if (std::isnan(c.Planed))
            EXPECT_TRUE(std::isnan(right[1]));
        else
            EXPECT_EQ(right[1], c.Planed);
        twoSteps.StorePlanesClamped(planes); // frame 0 from the zeros left in the planes: silence
        EXPECT_EQ(twoSteps.ReadSample(1, 1), clamped.ReadSample(1, 1));
        EXPECT_EQ(twoSteps.ReadSample(0, 0), clamped.ReadSample(0, 0));
        EXPECT_EQ(twoSteps.ClampRange(), std::make_pair(c.Low, c.High));
    }
}

// A mono source is added to both channels although its mask names only front left: the right side
// of frame 0 becomes -100 + 5000 = 4900. CopyTo differs, matching mono to front left alone.
TEST(AudioBuffer, AddFromMonoIntoStereoSaturates16Bit) {
    TALAudioBuffer stereo = Stereo16(3);
    TALAudioBuffer mono(44100, 1, 3, 1, 16);
    const std::int64_t left[] = {30000, -30000, 100};
    const std::int64_t right[] = {-100, -5000, 32767};
    const std::int64_t add[] = {5000, -5000, 1};
    for (std::uint32_t f = 0; f < 3; ++f) {
        stereo.WriteSample(f, 0, left[f]);
        stereo.WriteSample(f, 1, right[f]);
        mono.WriteSample(f, 0, add[f]);
    }
    stereo.AddFrom(mono);
    EXPECT_EQ(stereo.ReadSample(0, 0), 32767);
    EXPECT_EQ(stereo.ReadSample(0, 1), 4900);
    EXPECT_EQ(stereo.ReadSample(1, 0), -32768);
    EXPECT_EQ(stereo.ReadSample(1, 1), -10000);
    EXPECT_EQ(stereo.ReadSample(2, 0), 101);
    EXPECT_EQ(stereo.ReadSample(2, 1), 32767);
}

TEST(AudioBuffer, AddFromMatchesSpeakersAndUsesTheWidthRules) {
    // Own: front left + front centre. Other: front right + front centre. Only centre is shared.
    TALAudioBuffer own(8000, 0b101, 2, 2, 8);
    TALAudioBuffer other(8000, 0b110, 1, 2, 8);
    own.WriteSample(0, 0, 10);
    own.WriteSample(0, 1, 250);
    own.WriteSample(1, 1, 77);
    other.WriteSample(0, 0, 99);
    other.WriteSample(0, 1, 200);
    own.AddFrom(other);                                        // min(2, 1) = 1 frame
    EXPECT_EQ(own.ReadSample(0, 0), 10);                       // no front left in other
    // 250 + 200 counts the zero point twice, so 127 comes off once: 323, which wraps to 67. Only
    // 16-bit sums are seen to saturate.
    EXPECT_EQ(own.ReadSample(0, 1), (250 + 200 - 127) & 0xFF); // 8-bit rule, wrapping
    EXPECT_EQ(own.ReadSample(1, 1), 77);                       // beyond other's frames

    TALAudioBuffer a24(8000, 1, 1, 1, 24), b24(8000, 1, 1, 1, 24);
    a24.WriteSample(0, 0, 8388607);
    b24.WriteSample(0, 0, 1);
    a24.AddFrom(b24);
    EXPECT_EQ(a24.ReadSample(0, 0), 0x800000); // wraps

    TALAudioBuffer w16 = Stereo16(1);
    EXPECT_THROW(w16.AddFrom(own), std::invalid_argument);
}

TEST(AudioBuffer, CopyToConvertsWidths) {
    // Between 16, 24 and 32 bits a sample is multiplied by the ratio of the two full scales and
    // cut toward zero. 8 to 16 bits spreads 0..255 over the whole range, 127 x 257 - 32768 = -129,
    // while 8 to 24 or 32 bits takes 127 as zero.
    struct Case {
        std::uint32_t From, To;
        std::int64_t In, Out; // In as stored (signed for 24), Out as ReadSample reports it
    } cases[] = {
        {16, 24, 32767, 8388607},
        {16, 24, -32768, 0x800000},    // -8388863 clamps to -8388608
        {16, 32, -16384, -1073774592}, // -16384 * 2147483647 / 32767
        {24, 32, 1, 256},
        {24, 16, -8388607, -32767},
        {32, 16, 2147483647, 32767},
        {32, 24, -65536, 0xFFFF01}, // -255.99 -> -255
        {8, 16, 0, -32768},
        {8, 16, 255, 32767},
        {8, 16, 127, -129},
        {16, 8, 32767, 255},
        {16, 8, -32768, 0},
        {16, 8, 0, 128},
        {8, 24, 0, 0x800001},  // -127 * 8388607 / 127 = -8388607
        {8, 24, 255, 8388607}, // 8454656 held at full scale
        {24, 8, 8388607, 254},
        {24, 8, -8388608, 0},
        {8, 32, 127, 0},
        {8, 32, 255, 2147483647},
        {32, 8, -2147483647, 0},
    };
    for (const auto& c : cases) {
        TALAudioBuffer src(8000, 1, 1, 1, c.From);
        TALAudioBuffer dst(8000, 1, 1, 1, c.To);
        src.WriteSample(0, 0, c.In);
        src.CopyTo(0, dst, 1, 0);
        EXPECT_EQ(dst.ReadSample(0, 0), c.Out) << c.From << " -> " << c.To << " of " << c.In;
    }
}

TEST(AudioBuffer, CopyToMatchesSpeakersAndKeepsOtherChannels) {
    TALAudioBuffer mono(44100, 1, 4, 1, 16);
    for (std::uint32_t f = 0; f < 4; ++f)
        mono.WriteSample(f, 0, 100 + f);
    TALAudioBuffer stereo = Stereo16(6);
    for (std::uint32_t f = 0; f < 6; ++f) {
        stereo.WriteSample(f, 0, -1);
        stereo.WriteSample(f, 1, -2);
    }
    // Arguments are first source frame, destination, frame count and first destination frame: mono
    // frames 1 to 3 land on stereo frames 2 to 4.
    mono.CopyTo(1, stereo, 3, 2);
    EXPECT_EQ(stereo.ReadSample(1, 0), -1);
    EXPECT_EQ(stereo.ReadSample(2, 0), 101);
    EXPECT_EQ(stereo.ReadSample(4, 0), 103);
    EXPECT_EQ(stereo.ReadSample(5, 0), -1);
    for (std::uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(stereo.ReadSample(f, 1), -2) << "front right has no source";
    // Neither end is shortened to fit: 2 + 3 passes the source's 4 frames, and below 4 + 3 passes
    // the destination's 6.
    EXPECT_THROW(mono.CopyTo(2, stereo, 3, 0), std::out_of_range);
    EXPECT_THROW(mono.CopyTo(0, stereo, 3, 4), std::out_of_range);
}

TEST(AudioBuffer, CopyToASharedDestinationDoesNotTouchOtherHolders) {
    TALAudioBuffer src = Stereo16(2);
    src.Silence();
    TALAudioBuffer dst = Stereo16(2);
    dst.WriteSample(0, 0, 5);
    // Taken after the 5 is written, so both blocks share that sample and CopyTo has to separate
    // dst before storing.
    TALAudioBuffer other = dst;
    src.CopyTo(0, dst, 2, 0);
    EXPECT_EQ(dst.ReadSample(0, 0), 0);
    EXPECT_EQ(other.ReadSample(0, 0), 5);
}

} // namespace
} // namespace kelvaton::test

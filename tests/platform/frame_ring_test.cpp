// The ring between the decoder and the player: chunks come out as they went in, with their own
// times, across the end of the buffer; a full ring refuses what does not fit; the backlog counts
// what waits and what the pacer holds; a new format's size starts it over; and a producer thread
// and a consumer thread pass every byte through it.

#include "platform/FrameRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Writes a chunk of n bytes counting up from first, its times [start, start + n).
bool Put(FrameRing& ring, std::size_t n, std::uint8_t first, std::int64_t start) {
    const std::vector<std::uint8_t> v = Bytes(n, first);
    return ring.Write(v.data(), v.size(), start, start + static_cast<std::int64_t>(n));
}

// Reads the next chunk; checks its bytes and its mark against what Put wrote.
void ExpectNext(FrameRing& ring, std::size_t n, std::uint8_t first, std::int64_t start) {
    std::vector<std::uint8_t> out(n + 8, 0xEE);
    const std::optional<FrameRing::Mark> mark = ring.Read(out.data(), out.size());
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->Bytes, n);
    EXPECT_EQ(mark->Start, start);
    EXPECT_EQ(mark->End, start + static_cast<std::int64_t>(n));
    out.resize(n);
    EXPECT_EQ(out, Bytes(n, first));
}

TEST(FrameRing, AnEmptyRingHasNothingToReadAndNoBacklog) {
    FrameRing ring;
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Peek().has_value());
    std::uint8_t byte = 0;
    EXPECT_FALSE(ring.Read(&byte, 1).has_value());
    EXPECT_FALSE(Put(ring, 4, 0, 0)) << "a ring with no room yet takes nothing";
    ring.Reserve(64);
    EXPECT_EQ(ring.Room(), 64u);
    EXPECT_EQ(ring.Backlog(), 0u);
    EXPECT_EQ(ring.UnreadBytes(), 0u);
}

// Chunks of sizes that do not divide the ring cross its end in every position; each comes out
// whole, in order, with its own times.
TEST(FrameRing, ChunksComeOutWholeWithTheirMarksAcrossTheEnd) {
    FrameRing ring;
    ring.Reserve(100);
    std::int64_t written = 0;
    std::int64_t read = 0;
    std::uint8_t value = 0;
    std::uint8_t readValue = 0;
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 7 + static_cast<std::size_t>(round % 5) * 6; // 7 … 31 bytes
        ASSERT_TRUE(Put(ring, n, value, written)) << "round " << round;
        ASSERT_TRUE(
            Put(ring, n + 1, static_cast<std::uint8_t>(value + n), written + static_cast<std::int64_t>(n)));
        const std::optional<FrameRing::Mark> peeked = ring.Peek();
        ASSERT_TRUE(peeked.has_value());
        EXPECT_EQ(peeked->Start, read);
        ExpectNext(ring, n, readValue, read);
        ExpectNext(ring, n + 1, static_cast<std::uint8_t>(readValue + n),
                   read + static_cast<std::int64_t>(n));
        written += static_cast<std::int64_t>(2 * n + 1);
        read = written;
        value = static_cast<std::uint8_t>(value + 2 * n + 1);
        readValue = value;
        ASSERT_TRUE(ring.Empty());
    }
}

// A full ring refuses a chunk that does not fit and keeps what it has; reading makes room. A
// consumer that copies less than a chunk still moves past all of it.
TEST(FrameRing, AFullRingRefusesWhatDoesNotFit) {
    FrameRing ring;
    ring.Reserve(32);
    ASSERT_TRUE(Put(ring, 20, 0, 0));
    EXPECT_EQ(ring.Room(), 12u);
    EXPECT_FALSE(Put(ring, 13, 50, 20));
    ASSERT_TRUE(Put(ring, 12, 20, 20));
    EXPECT_EQ(ring.Room(), 0u);
    EXPECT_FALSE(Put(ring, 1, 99, 32));
    std::vector<std::uint8_t> part(8);
    const std::optional<FrameRing::Mark> first = ring.Read(part.data(), part.size());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Bytes, 20u);
    EXPECT_EQ(part, Bytes(8, 0));
    EXPECT_EQ(ring.Room(), 20u);
    ExpectNext(ring, 12, 20, 20);
    EXPECT_TRUE(ring.Empty());
}

// Each chunk takes a mark: however small the chunks, no more than MarkCapacity wait at once.
TEST(FrameRing, MarksRunOutBeforeBytesForTinyChunks) {
    FrameRing ring;
    ring.Reserve(FrameRing::MarkCapacity * 4);
    for (std::size_t i = 0; i < FrameRing::MarkCapacity; ++i)
        ASSERT_TRUE(Put(ring, 1, static_cast<std::uint8_t>(i), static_cast<std::int64_t>(i)));
    EXPECT_EQ(ring.Room(), 0u);
    EXPECT_FALSE(Put(ring, 1, 0, 0));
    ring.Skip();
    EXPECT_GT(ring.Room(), 0u);
    ExpectNext(ring, 1, 1, 1);
}

// The backlog is what waits plus what the pacer holds: reading moves bytes from one to the other,
// Taken and DropHeld give them up, DropUnread drops only what waits.
TEST(FrameRing, TheBacklogCountsWhatWaitsAndWhatThePacerHolds) {
    FrameRing ring;
    ring.Reserve(256);
    ASSERT_TRUE(Put(ring, 40, 0, 0));
    ASSERT_TRUE(Put(ring, 40, 40, 40));
    ASSERT_TRUE(Put(ring, 40, 80, 80));
    EXPECT_EQ(ring.Backlog(), 120u);
    ExpectNext(ring, 40, 0, 0);
    EXPECT_EQ(ring.Backlog(), 120u) << "a chunk sent on is still ahead of the ear";
    EXPECT_EQ(ring.UnreadBytes(), 80u);
    ring.Taken(30);
    EXPECT_EQ(ring.Backlog(), 90u);
    ring.Taken(100); // more than is held (what a previous run left): never below what waits
    EXPECT_EQ(ring.Backlog(), 80u);
    ExpectNext(ring, 40, 40, 40);
    ring.DropUnread();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Backlog(), 40u);
    ring.DropHeld();
    EXPECT_EQ(ring.Backlog(), 0u);
    // After a drop, the next chunk written is the next read.
    ASSERT_TRUE(Put(ring, 10, 7, 500));
    ExpectNext(ring, 10, 7, 500);
}

// A new format's size: a bigger ring starts empty at full room (the held count stays: the pacer
// still holds it); a size it already has changes nothing but dropping what waits.
TEST(FrameRing, ANewFormatGrowsTheRingAndDropsWhatWaits) {
    FrameRing ring;
    ring.Reserve(64);
    ASSERT_TRUE(Put(ring, 30, 0, 0));
    ExpectNext(ring, 30, 0, 0);
    ASSERT_TRUE(Put(ring, 30, 30, 30)); // crosses the end of the 64 bytes
    ring.Reserve(32);
    EXPECT_EQ(ring.Capacity(), 64u) << "never shrinks";
    EXPECT_TRUE(ring.Empty());
    ring.Reserve(200);
    EXPECT_EQ(ring.Capacity(), 200u);
    EXPECT_EQ(ring.Room(), 200u);
    EXPECT_EQ(ring.Backlog(), 30u);
    ASSERT_TRUE(Put(ring, 150, 1, 1000));
    ExpectNext(ring, 150, 1, 1000);
}

// What the pacer holds of the old format is still so many frames in the new one's size, in
// either direction; a part-frame is not a frame.
TEST(FrameRing, ANewFrameSizeCountsWhatIsHeldInFrames) {
    const struct {
        std::size_t Held, From, To, Expected;
    } cases[] = {
        {40, 4, 2, 20}, // stereo to mono: 10 frames
        {40, 4, 6, 60}, // to 24-bit stereo
        {42, 4, 2, 20}, // two bytes short of another frame
        {40, 0, 2, 0},  // no format before: nothing held counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Held) + " bytes, " + std::to_string(c.From) + " to " +
                     std::to_string(c.To));
        FrameRing ring;
        ring.Reserve(64);
        ASSERT_TRUE(Put(ring, c.Held, 0, 0));
        ExpectNext(ring, c.Held, 0, 0);
        ring.ReframeHeld(c.From, c.To);
        EXPECT_EQ(ring.HeldBytes(), c.Expected);
        EXPECT_EQ(ring.Backlog(), c.Expected);
    }
}

// One thread writes chunks of varying sizes as fast as there is room, another reads them: every
// byte and every mark arrives, in order.
TEST(FrameRing, AProducerAndAConsumerThreadPassEveryChunk) {
    FrameRing ring;
    ring.Reserve(1000);
    constexpr int Chunks = 20000;
    std::thread producer([&] {
        std::uint8_t value = 0;
        std::int64_t at = 0;
        for (int i = 0; i < Chunks; ++i) {
            const std::size_t n = 1 + static_cast<std::size_t>(i % 97);
            while (ring.Room() < n)
                std::this_thread::yield();
            ASSERT_TRUE(Put(ring, n, value, at));
            value = static_cast<std::uint8_t>(value + n);
            at += static_cast<std::int64_t>(n);
        }
    });
    std::uint8_t value = 0;
    std::int64_t at = 0;
    std::vector<std::uint8_t> out(128);
    for (int i = 0; i < Chunks; ++i) {
        std::optional<FrameRing::Mark> mark;
        while (!(mark = ring.Read(out.data(), out.size())))
            std::this_thread::yield();
        const std::size_t n = 1 + static_cast<std::size_t>(i % 97);
        ASSERT_EQ(mark->Bytes, n) << "chunk " << i;
        ASSERT_EQ(mark->Start, at) << "chunk " << i;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(out[k], static_cast<std::uint8_t>(value + k)) << "chunk " << i;
        ring.Taken(n);
        value = static_cast<std::uint8_t>(value + n);
        at += static_cast<std::int64_t>(n);
    }
    producer.join();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Backlog(), 0u);
}

} // namespace
} // namespace kelvaton::test

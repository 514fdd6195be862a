#pragma once
// FrameRing: the decoded frames between the decoder and the player, in one preallocated buffer,
// each chunk with its mark (its byte length and its start and end time in the file, 100-ns units)
// in a small ring of marks beside it. Nothing is allocated per chunk: the decoder's streaming
// thread copies a chunk in once (Write), the player copies it out once, into the block it sends
// (Read).
//
// The ring also keeps the run-ahead backlog, the one count the decoder's pacing reads: the bytes
// written and not yet read, plus the bytes the consumer has sent on but its pacer has not yet said
// it took (Held: added by Read, taken off by Taken, zeroed by DropHeld).
//
// Threads: single producer, single consumer.
//   * producer: the streaming thread of the decoder that writes (GStreamer's). One decoder writes
//     at a time: a second one (a file joined behind this one) starts writing only after the first
//     has written its last chunk, and the hand-over between them orders their writes.
//     Room, Write.
//   * consumer: whichever thread runs the player's delivery and its TakeFrames, always with the
//     player's stage lock held (the lock orders the consumers among themselves).
//     Peek, Read, Skip, DropUnread, Taken, DropHeld, ReframeHeld, UnreadBytes, Empty.
//   * Reserve: with no producer running and the consumer's lock held (before a decoder runs).
//   * Backlog, Capacity: any thread.
// Memory order: the producer publishes a chunk by storing Written (bytes) and MarksWritten with
// release after copying its bytes and its mark; the consumer loads them with acquire before it
// copies out. The consumer frees room by storing Read and MarksRead with release after its copy;
// the producer loads them with acquire before it overwrites. Held is changed before Read is
// stored, so a producer that sees the new Read sees the held bytes too: Backlog may count a chunk
// twice for a moment, never not at all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelvaton {

class FrameRing {
public:
    struct Mark {
        std::size_t Bytes = 0;  // the chunk's length
        std::int64_t Start = 0; // its start and end in the file, 100-ns units
        std::int64_t End = 0;
    };
    // Marks kept at once: more than a second of the shortest chunks decoders hand on.
    static constexpr std::size_t MarkCapacity = 1024;

    FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // At least bytes of room, for a new stream format. Grows only (never shrinks, never per
    // chunk); what is unread is dropped, the held count stays.
    void Reserve(std::size_t bytes);
    std::size_t Capacity() const { return Size; }

    // Producer. The bytes a chunk may have now: 0 while every mark is in use.
    std::size_t Room() const;
    // Producer. Copies a chunk in with its times; false (nothing written) when it does not fit.
    bool Write(const std::uint8_t* data, std::size_t bytes, std::int64_t start, std::int64_t end);

    // Consumer. The next unread chunk's mark, or nothing.
    std::optional<Mark> Peek() const;
    // Consumer. Copies the next chunk out (at most destBytes of it) and moves past it; its bytes
    // count as held. Returns its mark; nothing when the ring is empty.
    std::optional<Mark> Read(std::uint8_t* dest, std::size_t destBytes);
    // Consumer. Moves past the next chunk without copying it or holding its bytes.
    void Skip();
    // Consumer. Drops every chunk not yet read (a seek, a stop).
    void DropUnread();
    bool Empty() const;
    std::size_t UnreadBytes() const;

    // Consumer. The pacer took bytes of what was read; all it still holds is dropped.
    void Taken(std::size_t bytes);
    void DropHeld();
    std::size_t HeldBytes() const { return Held.load(std::memory_order_relaxed); }
    // Consumer. A new stream format: the pacer takes what it still holds of the old one as frames,
    // told in the new one's, so the held bytes are counted again at toFrameBytes a frame.
    void ReframeHeld(std::size_t fromFrameBytes, std::size_t toFrameBytes);

    // Any thread: unread bytes plus held bytes.
    std::size_t Backlog() const;

private:
    std::size_t Size = 0;
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::unique_ptr<Mark[]> Marks;
    // Positions count up for ever (wrapping at 2^64, never reached); an index is position % size.
    // Written/MarksWritten: stored by the producer; Read/MarksRead: stored by the consumer.
    std::atomic<std::uint64_t> Written{0};
    std::atomic<std::uint64_t> Read_{0};
    std::atomic<std::uint64_t> MarksWritten{0};
    std::atomic<std::uint64_t> MarksRead{0};
    std::atomic<std::size_t> Held{0}; // stored by the consumer
};

} // namespace kelvaton

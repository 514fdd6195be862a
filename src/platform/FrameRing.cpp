/*
 * Stores decoded chunks in a circular byte buffer and keeps a parallel ring of marks that says
 * where each chunk ends and which times it covers. Write appends bytes and one mark; Read, Skip
 * and DropUnread advance both read counters together, so the byte position stays at the start of
 * the chunk the next mark describes. Bytes that Read hands out move into a held count, which
 * Taken, DropHeld and ReframeHeld adjust and Backlog adds to the unread bytes.
 */
#include "platform/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace kelvaton {

FrameRing::FrameRing() : Marks(std::make_unique<Mark[]>(MarkCapacity)) {}

void FrameRing::Reserve(std::size_t bytes) {
    if (bytes > Size) {
        Bytes = std::make_unique<std::uint8_t[]>(bytes);
        Size = bytes;
        // The old positions index another size: start over, empty.
        Written.store(0, std::memory_order_relaxed);
        Read_.store(0, std::memory_order_relaxed);
        MarksWritten.store(0, std::memory_order_relaxed);
        MarksRead.store(0, std::memory_order_relaxed);
        return;
    }
    DropUnread();
}

std::size_t FrameRing::Room() const {
    const std::uint64_t marks = MarksWritten.load(std::memory_order_relaxed);
    if (marks - MarksRead.load(std::memory_order_acquire) >= MarkCapacity)
        return 0;
    // The counters never wrap to the buffer size, so their difference is the fill level, and a
    // full buffer stays distinct from an empty one.
    const std::uint64_t used =
        Written.load(std::memory_order_relaxed) - Read_.load(std::memory_order_acquire);
    return Size - static_cast<std::size_t>(used);
}

bool FrameRing::Write(const std::uint8_t* data, std::size_t bytes, std::int64_t start, std::int64_t end) {
    // The Size test also keeps the modulo below from dividing by zero before the first Reserve.
    if (Size == 0 || bytes > Room())
        return false;
    const std::uint64_t at = Written.load(std::memory_order_relaxed);
    const std::size_t index = static_cast<std::size_t>(at % Size);
    // A chunk may wrap: with Size 10, index 8 and 5 bytes, 2 go to the end and 3 to the front.
    const std::size_t first = std::min(bytes, Size - index);
    std::memcpy(Bytes.get() + index, data, first);
    std::memcpy(Bytes.get(), data + first, bytes - first);
    const std::uint64_t mark = MarksWritten.load(std::memory_order_relaxed);
    Marks[mark % MarkCapacity] = Mark{bytes, start, end};
    Written.store(at + bytes, std::memory_order_release);
    MarksWritten.store(mark + 1, std::memory_order_release);
    return true;
}

std::optional<FrameRing::Mark> FrameRing::Peek() const {
    const std::uint64_t mark = MarksRead.load(std::memory_order_relaxed);
    if (MarksWritten.load(std::memory_order_acquire) == mark)
        return std::nullopt;
    return Marks[mark % MarkCapacity];
}

std::optional<FrameRing::Mark> FrameRing::Read(std::uint8_t* dest, std::size_t destBytes) {
    const std::optional<Mark> mark = Peek();
    if (!mark)
        return std::nullopt;
    const std::uint64_t at = Read_.load(std::memory_order_relaxed);
    const std::size_t index = static_cast<std::size_t>(at % Size);
    const std::size_t bytes = std::min(mark->Bytes, destBytes);
    const std::size_t first = std::min(bytes, Size - index);
    std::memcpy(dest, Bytes.get() + index, first);
    std::memcpy(dest + first, Bytes.get(), bytes - first);
    Held.fetch_add(mark->Bytes, std::memory_order_relaxed);
    // Advances by the whole chunk even when destBytes cut the copy short: for 8 bytes read into 6,
    // the last 2 are lost, yet all 8 count as held.
    Read_.store(at + mark->Bytes, std::memory_order_release);
    MarksRead.store(MarksRead.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return mark;
}

void FrameRing::Skip() {
    if (const std::optional<Mark> mark = Peek()) {
        Read_.store(Read_.load(std::memory_order_relaxed) + mark->Bytes, std::memory_order_release);
        MarksRead.store(MarksRead.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
}

void FrameRing::DropUnread() {
    // The marks first: every byte they name is published by the time they are.
    const std::uint64_t marks = MarksWritten.load(std::memory_order_acquire);
    // Summing the marks, not jumping to Written, matters because a producer may have published
    // bytes whose mark is still to come; that chunk must stay readable.
    std::uint64_t at = Read_.load(std::memory_order_relaxed);
    for (std::uint64_t m = MarksRead.load(std::memory_order_relaxed); m != marks; ++m)
        at += Marks[m % MarkCapacity].Bytes;
    Read_.store(at, std::memory_order_release);
    MarksRead.store(marks, std::memory_order_release);
}

bool FrameRing::Empty() const {
    return MarksWritten.load(std::memory_order_acquire) == MarksRead.load(std::memory_order_relaxed);
}

std::size_t FrameRing::UnreadBytes() const {
    return static_cast<std::size_t>(Written.load(std::memory_order_acquire) -
                                    Read_.load(std::memory_order_relaxed));
}

void FrameRing::Taken(std::size_t bytes) {
    const std::size_t held = Held.load(std::memory_order_relaxed);
    // Clamped so that taking 150 of 100 held bytes leaves 0, not a wrapped huge count.
    Held.store(held - std::min(bytes, held), std::memory_order_relaxed);
}

void FrameRing::DropHeld() {
    Held.store(0, std::memory_order_relaxed);
}

void FrameRing::ReframeHeld(std::size_t fromFrameBytes, std::size_t toFrameBytes) {
    const std::size_t held = Held.load(std::memory_order_relaxed);
    // Dividing first keeps whole frames only: 10 bytes at 4 per frame become 2 frames, or 16 bytes
    // at 8.
    Held.store(fromFrameBytes ? held / fromFrameBytes * toFrameBytes : 0, std::memory_order_relaxed);
}

std::size_t FrameRing::Backlog() const {
    // Read_ is loaded before Held and Written, so the difference cannot go negative.
    const std::uint64_t read = Read_.load(std::memory_order_acquire);
    const std::size_t held = Held.load(std::memory_order_relaxed);
    return static_cast<std::size_t>(Written.load(std::memory_order_acquire) - read) + held;
}

} // namespace kelvaton

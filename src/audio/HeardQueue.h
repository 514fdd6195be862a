#pragma once
// HeardQueue: what the sound output passes on to its listeners (level meters, analysers), held
// until the sound it describes is heard. The output writes each block some time before the
// listener hears it (what the sound server holds, and its device's own latency); a listener that
// measured the block when it was made would move ahead of the ear by that much.
//
// Every notification the output receives comes in here in order (Arrive). A block stays until the
// device takes it (Written), which gives it the time at which it will be heard: the device's delay
// at that moment, on a play clock that stops while the device is held (Pause, Resume). It is due
// when that time has come (TakeDue). A block that is never written (the output dropped it) is
// forgotten when a later one is written. Any other notification goes in order with the blocks
// around it: due as soon as everything before it has gone. Drop forgets the blocks nobody will
// hear (a flush, a stop) and gives back the other notifications, in order.
//
// Not thread-safe: the output guards it with a leaf lock of its own.

#include "audio/ALNotifications.h"
#include "audio/RingQueue.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvaton {

class HeardQueue {
public:
    using Clock = std::chrono::steady_clock;

    // False when nothing is held, so n may go on at once (then nothing was taken). Beyond
    // maxUnwritten blocks not yet written, the oldest is forgotten: it can no longer be written.
    bool Arrive(const NotifyPtr& n, std::size_t maxUnwritten);
    // The device took the block whose samples begin at data, heard `delay` after now.
    void Written(const std::uint8_t* data, Clock::time_point now, Clock::duration delay);
    // Appends what is due at now to out, in order.
    void TakeDue(Clock::time_point now, std::vector<NotifyPtr>& out);
    // Appends every notification held that is not a block to out, in order; the blocks are
    // forgotten.
    void Drop(std::vector<NotifyPtr>& out);
    // The device is held from now on / plays again: the play clock stops and goes on.
    void Pause(Clock::time_point now);
    void Resume(Clock::time_point now);

    bool Empty() const { return Unwritten.empty() && Heard.empty(); }

private:
    static bool IsBlock(const NotifyPtr& n);
    // The play clock's reading at now: steady time without the time the device was held.
    Clock::time_point PlayTime(Clock::time_point now) const;

    struct Entry {
        NotifyPtr Item;
        Clock::time_point Due; // on the play clock
    };
    RingQueue<NotifyPtr> Unwritten;  // arrived, not yet taken by the device
    std::size_t UnwrittenBlocks = 0; // of Unwritten's items
    RingQueue<Entry> Heard;          // written (or behind a written block), waiting for the ear
    Clock::time_point LastDue{};
    std::optional<Clock::time_point> PausedAt;
    Clock::duration PausedTotal{};
};

} // namespace kelvaton

/*
 * Notifications pass through two queues: Unwritten until the device takes a block at or behind
 * them, then Heard until the play clock reaches their due time. LastDue carries the latest due
 * time from one write to the next, so Heard stays sorted and only its front needs checking.
 */
#include "audio/HeardQueue.h"

#include <algorithm>

namespace kelvaton {

bool HeardQueue::IsBlock(const NotifyPtr& n) {
    return n->Is<TOWSuppliedBufferOperation>();
}

HeardQueue::Clock::time_point HeardQueue::PlayTime(Clock::time_point now) const {
    // While held, the reading stays at PausedAt: held at 10 s with 2 s held earlier, it is 8 s
    // whatever now is.
    return (PausedAt ? *PausedAt : now) - PausedTotal;
}

bool HeardQueue::Arrive(const NotifyPtr& n, std::size_t maxUnwritten) {
    const bool block = IsBlock(n);
    if (Empty() && !block)
        return false;
    Unwritten.push_back(n);
    // With a limit of 3, a fourth block removes the oldest one and the count returns to 3; other
    // notifications keep their places.
    if (block && ++UnwrittenBlocks > maxUnwritten) {
        bool first = true;
        Unwritten.erase_if([&](const NotifyPtr& item) {
            const bool drop = first && IsBlock(item);
            first = first && !drop;
            return drop;
        });
        --UnwrittenBlocks;
    }
    return true;
}

void HeardQueue::Written(const std::uint8_t* data, Clock::time_point now, Clock::duration delay) {
    // Found first: a block written that never came through here (it was made before the device
    // started) leaves what waits as it is.
    std::size_t at = 0;
    bool found = false;
    for (; at < Unwritten.size(); ++at) {
        const NotifyPtr& n = Unwritten.at(at);
        if (IsBlock(n) && n->As<TOWSuppliedBufferOperation>()->Buffer().ReadPointer() == data) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    // If the delay shrinks, a block may not fall due before its predecessor: 480 ms computed after
    // 500 ms becomes 500 ms.
    const Clock::time_point due = std::max(PlayTime(now) + delay, LastDue);
    for (std::size_t i = 0; i <= at; ++i) {
        NotifyPtr n = Unwritten.take_front();
        if (IsBlock(n))
            --UnwrittenBlocks;
        if (i < at && IsBlock(n))
            continue; // dropped by the output: nobody hears it
        // Notifications ahead of the block take the previous due time, so LastDue may change only
        // after the loop.
        Heard.push_back({std::move(n), i < at ? LastDue : due});
    }
    LastDue = due;
}

void HeardQueue::TakeDue(Clock::time_point now, std::vector<NotifyPtr>& out) {
    const Clock::time_point played = PlayTime(now);
    while (!Heard.empty() && Heard.front().Due <= played)
        out.push_back(Heard.take_front().Item);
    if (!Heard.empty())
        return;
    while (!Unwritten.empty() && !IsBlock(Unwritten.front()))
        out.push_back(Unwritten.take_front());
}

void HeardQueue::Drop(std::vector<NotifyPtr>& out) {
    while (!Heard.empty()) {
        NotifyPtr n = Heard.take_front().Item;
        if (!IsBlock(n))
            out.push_back(std::move(n));
    }
    while (!Unwritten.empty()) {
        NotifyPtr n = Unwritten.take_front();
        if (!IsBlock(n))
            out.push_back(std::move(n));
    }
    UnwrittenBlocks = 0;
    // Otherwise the next block would wait for the dropped ones' time.
    LastDue = {};
}

void HeardQueue::Pause(Clock::time_point now) {
    if (!PausedAt)
        PausedAt = now;
}

void HeardQueue::Resume(Clock::time_point now) {
    if (!PausedAt)
        return;
    PausedTotal += now - *PausedAt;
    PausedAt.reset();
}

} // namespace kelvaton

/*
 * Queues audio blocks by handle and tracks them with running totals of frames appended and taken.
 * A gain change is stamped with the appended total on the way in and matched against the taken
 * total on the way out, so both must count the same frames. Callers ask for the gain before taking
 * the frames it applies to.
 */
#include "audio/ALQueuedAudioSinkPin.h"

#include <algorithm>

namespace kelvaton {

void TALOWQueuedAudioSinkPin::Append(const TALAudioBuffer& block) {
    const BlockTimeStamp time = block.TimeStamp();
    if (time.Valid) {
        // Strictly less: after a block ending at 4800, one starting at 4800 continues the file,
        // one starting at 0 is a join.
        if (HasLastEnd && time.Start < LastEnd && NextGain) {
            const GainChange change{AppendedFrames, *NextGain};
            if (GainChangeCount < GainChanges.size())
                GainChanges[GainChangeCount++] = change;
            else
                GainChanges.back() = change;
            NextGain.reset();
        }
        HasLastEnd = true;
        LastEnd = time.End;
    }
    AppendedFrames += block.SampleCount();
    QueuedFrames += block.SampleCount();
    InputQueue.Push(block);
}

// Consumes the changes it passes, so frame must not go backwards between calls. With changes at
// 1000 and 2000, frame 1500 applies the first and moves the second to slot 0.
double TALOWQueuedAudioSinkPin::GainAt(std::uint64_t frame) {
    std::size_t passed = 0;
    while (passed < GainChangeCount && GainChanges[passed].AtFrame <= frame)
        Gain = GainChanges[passed++].Gain;
    if (passed > 0) {
        std::copy(GainChanges.begin() + static_cast<std::ptrdiff_t>(passed),
                  GainChanges.begin() + static_cast<std::ptrdiff_t>(GainChangeCount), GainChanges.begin());
        GainChangeCount -= passed;
    }
    return Gain;
}

std::optional<TALOWQueuedAudioSinkPin::GainChange> TALOWQueuedAudioSinkPin::NextGainChange() const {
    if (GainChangeCount == 0)
        return std::nullopt;
    return GainChanges[0];
}

void TALOWQueuedAudioSinkPin::TakeFrames(TALAudioBuffer& dest, std::uint32_t n) {
    std::uint32_t written = 0;
    while (written < n && !InputQueue.Empty()) {
        TALAudioBuffer& head = InputQueue.Front();
        const std::uint32_t available = head.SampleCount() > HeadOffset ? head.SampleCount() - HeadOffset : 0;
        const std::uint32_t take = std::min(available, n - written);
        if (take > 0)
            head.CopySpreadTo(HeadOffset, dest, take, written);
        written += take;
        // Also true for an empty block (0 == 0), which must be popped or the loop would never end.
        if (take == available) {
            InputQueue.Pop();
            HeadOffset = 0;
        } else {
            HeadOffset += take;
        }
    }
    QueuedFrames -= std::min<std::uint64_t>(QueuedFrames, written);
    TakenFrames += written;
}

void TALOWQueuedAudioSinkPin::ClearQueue() {
    InputQueue.Clear();
    // Dropped frames count as taken, keeping later change positions aligned.
    TakenFrames += QueuedFrames;
    QueuedFrames = 0;
    HeadOffset = 0;
    GainChangeCount = 0;
    HasLastEnd = false;
}

} // namespace kelvaton

#include "audio/ALQueuedAudioSinkPin.h"

#include <algorithm>

namespace kelvaton {

void TALOWQueuedAudioSinkPin::Append(const TALAudioBuffer& block) {
    QueuedFrames += block.SampleCount();
    InputQueue.Push(block);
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
        if (take == available) {
            InputQueue.Pop();
            HeadOffset = 0;
        } else {
            HeadOffset += take;
        }
    }
    QueuedFrames -= std::min<std::uint64_t>(QueuedFrames, written);
}

void TALOWQueuedAudioSinkPin::ClearQueue() {
    InputQueue.Clear();
    QueuedFrames = 0;
    HeadOffset = 0;
}

} // namespace kelvaton

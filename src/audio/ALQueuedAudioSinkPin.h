#pragma once
// TALOWQueuedAudioSinkPin: an input of a multi-input stage (the mixer) that queues the blocks it
// receives, by reference, and keeps the state the stage needs about that input.
//
// Every field is guarded by the owning stage's lock: the stage reads and changes them only inside its
// handlers, its clock tick and its setters, all of which hold that lock.

#include "audio/ALPins.h"
#include "audio/BlockQueue.h"
#include "audio/FormatRecord.h"

#include <cstdint>

namespace kelvaton {

class TALOWQueuedAudioSinkPin : public TALOWAudioSinkPin {
public:
    TALOWQueuedAudioSinkPin(TALStage& owner, NotifyHandler handler)
        : TALOWAudioSinkPin(owner, std::move(handler)) {}

    // Stage lock held. Queues a new handle on block (QueuedFrames grows by its frame count).
    void Append(const TALAudioBuffer& block);
    // Stage lock held. Copies n frames (n <= QueuedFrames) from the head of the queue into dest from
    // its frame 0, channels matched by speaker and widths converted (CopyTo); used-up blocks are
    // dropped. QueuedFrames shrinks by n.
    void TakeFrames(TALAudioBuffer& dest, std::uint32_t n);
    // Stage lock held. Empties the queue.
    void ClearQueue();

    bool Enabled = true;
    bool FormatKnown = false;
    bool Active = false;
    FormatRecord InputFormat{};
    bool Ignored = false;
    bool Resumed = false;
    bool Refill = false;
    double PumpPhase = 0.0;
    bool Paced = false; // its source's pump request was claimed by the mixer: it is told what is taken
    std::uint32_t InputBlockLength = 0; // input frames that make one output block; 0 = not computed
    BlockQueue InputQueue;
    std::uint64_t QueuedFrames = 0; // frames queued and not yet taken
    std::uint32_t HeadOffset = 0;   // frames of the first queued block already taken
};

} // namespace kelvaton

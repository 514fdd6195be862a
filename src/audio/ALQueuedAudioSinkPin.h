#pragma once
// TALOWQueuedAudioSinkPin: an input of a multi-input stage (the mixer) that queues the blocks it
// receives, by reference, and keeps the state the stage needs about that input.
//
// Every field is guarded by the owning stage's lock: the stage reads and changes them only inside its
// handlers, its clock tick and its setters, all of which hold that lock.

#include "audio/ALPins.h"
#include "audio/BlockQueue.h"
#include "audio/FormatRecord.h"
#include "audio/PeakLimiter.h"

#include <array>
#include <cstdint>
#include <optional>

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
    // Stage lock held. Empties the queue (and forgets the gain changes of what it held).
    void ClearQueue();
    // Stage lock held. Forgets the time stamp of the last block: the next block starts a new run of
    // them (a start or a move of the source), and no join is seen in its time going back.
    void ForgetLastTime() { HasLastEnd = false; }

    // The level of this input's file (ReplayGain), taken by the mixer before the channel's
    // Coeficient; see TALAudioMixerChannelItem::Gain. Gain is the level of the frames taken next.
    struct GainChange {
        std::uint64_t AtFrame = 0; // AppendedFrames before the first block of the joined file
        double Gain = 1.0;
    };
    // Stage lock held. The gain of the next frames taken, and the frame (counted as TakenFrames) at
    // which the gain changes after them, if one does.
    double GainAt(std::uint64_t frame);
    std::optional<GainChange> NextGainChange() const;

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

    double Gain = 1.0;
    // The gain of the file joined behind this one in the same stream: it becomes Gain at that file's
    // first frame. The joined file's first block is the first whose time goes back before the end
    // of the block before it (each file's blocks are stamped with times in the file), since the
    // start or the last move of the source.
    std::optional<double> NextGain;
    // Holds this input's level inside the sample range when the mixer limits peaks (its LimitPeaks):
    // its gain follows the input's stream, restarting with each of its starts.
    PeakLimiter Limiter;
    std::uint64_t AppendedFrames = 0; // frames ever queued
    std::uint64_t TakenFrames = 0;    // frames ever taken (or dropped)
    bool HasLastEnd = false;
    std::int64_t LastEnd = 0; // the time stamp's end of the last block queued
    // Gain changes of queued frames, oldest first: at most one per joined file still queued, so a
    // few suffice; a change that finds no room replaces the last (a join of a file of less than a
    // block's length is then heard at the following one's level a little early).
    std::array<GainChange, 4> GainChanges{};
    std::size_t GainChangeCount = 0;
};

} // namespace kelvaton

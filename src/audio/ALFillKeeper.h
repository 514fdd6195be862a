#pragma once
// TALFillKeeper: keeps the sound device from slowly running dry when it plays a little faster than
// the stream is made.
//
// The stream is timed by the system's clock (the decoder hands sound on at its own times) and the
// device plays by its own; the two never run at exactly the same rate. A device that is faster by
// 70 parts in a million (the private test server's null sink, measured) eats 4 ms of its buffer a
// minute, and after a few minutes of plain playing every small hold-up is heard as a dropout.
//
// Before each block is handed to the device the output asks how much of what it handed on is not
// played yet. The lowest level seen over each window (a second) is the trough. When the device and
// the stream run at the same rate the trough stays near the level the chain settles at when it is
// full (the device's buffer plus what waits before it); the highest trough since the device started
// is taken as that level, at most MaxFrames. While the last window's trough was more than Margin
// frames below it, each block of the next window is stretched by one frame: about 1000 parts in a
// million at 1024-frame blocks, far more than any device drifts, and far too little to hear. The
// margin lets the brief dips of a busy machine pass without a stretch.
// A device that plays slower than the stream fills up instead, and the output's queue bound drops
// what would be heard late; nothing is stretched then.
//
// Not thread-safe: owned by the output's render thread.

#include "audio/ALAudioBuffer.h"

#include <chrono>
#include <cstdint>
#include <limits>

namespace kelvaton {

class TALFillKeeper {
public:
    using Clock = std::chrono::steady_clock;

    TALFillKeeper(std::int64_t margin, std::int64_t maxFrames, Clock::duration window)
        : Margin(margin), MaxFrames(maxFrames), Window(window) {}

    // Forget what was seen: the device was (re)started or its level jumped (a new chain).
    void Reset() { Started = false; }

    // Called before a block is handed on, with the frames handed on and not played yet: how many
    // frames to add to that block (0 or 1).
    std::uint32_t FramesToAdd(Clock::time_point now, std::int64_t queuedFrames);

    // Frames added since creation.
    std::uint64_t AddedFrames() const { return Added; }

private:
    const std::int64_t Margin;
    const std::int64_t MaxFrames;
    const Clock::duration Window;
    bool Started = false;
    Clock::time_point WindowStart;
    std::int64_t Trough = std::numeric_limits<std::int64_t>::max();
    std::int64_t Full = std::numeric_limits<std::int64_t>::min(); // the highest trough since the start
    bool First = true;                                            // in the window right after the start
    std::uint32_t Stretch = 0; // frames added to each block of the current window
    std::uint64_t Added = 0;
};

// A copy of block with frames frames (at least 2; the block must have at least 2), by linear
// interpolation between its samples: the first and last frames are kept, the ones between move by
// less than a frame, so the copy joins its neighbours as the block did. Time stamps are not copied.
TALAudioBuffer StretchBlock(const TALAudioBuffer& block, std::uint32_t frames);

} // namespace kelvaton

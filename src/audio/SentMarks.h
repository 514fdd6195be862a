#pragma once
// The file player's marks of the blocks it sent and its pacer has not yet taken, oldest first: where
// each block ends in the stream it sent (frames) and in the file (100-ns units). A queue that keeps
// its storage: pushing and popping allocate nothing once it has grown to what the pacer holds (a
// few dozen blocks), so the delivery allocates nothing per block.
//
// Threads: none of its own; the player uses it under its stage lock.

#include "audio/Epoch.h"
#include "audio/RingQueue.h"

#include <cstdint>

namespace kelvaton {

struct SentMark {
    std::uint64_t EndFrame; // frames sent up to the end of this block
    std::int64_t End;       // its end in the file
    Epoch Placing;          // the player's placing when it was sent
};

using SentMarks = RingQueue<SentMark>;

} // namespace kelvaton

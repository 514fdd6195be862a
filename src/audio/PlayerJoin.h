#pragma once
// The file player's join of the next file to the end of the current one: the chain that decodes
// the next file behind the current chain's tail, into the same ring, until the pacer takes its
// first frame (the join is heard) or the join is given up (a stop, a seek, a new file).
//
// Threads: none of its own. The player reads and changes it under its stage lock; the chains that
// ended at a join are released on the main thread without that lock (their threads are joined
// there).

#include "audio/Epoch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvaton {

class DecodeChain;

struct PlayerJoin {
    std::unique_ptr<DecodeChain> Chain; // the joined file's, decoding behind the current chain's tail
    Epoch ChainEpoch;                   // Chain's, in its events
    std::string Name;                   // Chain's file
    bool Pending = false;               // Chain decodes; its first frame not yet taken by the pacer
    std::uint64_t AtFrame = 0;          // the player's sent frames at the joined file's first frame
    bool Ended = false;                 // Chain was decoded to its end before the join was heard
    // Chains that ended at a join, waiting to be released on the main thread.
    std::vector<std::unique_ptr<DecodeChain>> EndedChains;
};

} // namespace kelvaton

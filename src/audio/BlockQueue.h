#pragma once
// A FIFO of block handles that grows as needed and never shrinks, so a steady stream of pushes and
// pops allocates nothing once it has reached its working size. No lock: its owner guards it.

#include "audio/ALAudioBuffer.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace kelvaton {

class BlockQueue {
public:
    bool Empty() const { return Count == 0; }
    std::size_t Size() const { return Count; }
    TALAudioBuffer& Front() { return Ring[Head]; }

    void Push(TALAudioBuffer block) {
        if (Count == Ring.size())
            Grow();
        Ring[(Head + Count) % Ring.size()] = std::move(block);
        ++Count;
    }
    void Pop() {
        Ring[Head] = TALAudioBuffer();
        Head = (Head + 1) % Ring.size();
        --Count;
    }
    void Clear() {
        while (!Empty())
            Pop();
    }

private:
    void Grow() {
        std::vector<TALAudioBuffer> bigger(Ring.empty() ? 16 : Ring.size() * 2);
        for (std::size_t i = 0; i < Count; ++i)
            bigger[i] = std::move(Ring[(Head + i) % Ring.size()]);
        Ring = std::move(bigger);
        Head = 0;
    }

    std::vector<TALAudioBuffer> Ring;
    std::size_t Head = 0;
    std::size_t Count = 0;
};

} // namespace kelvaton

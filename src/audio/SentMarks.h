#pragma once
// The file player's marks of the blocks it sent and its pacer has not yet taken, oldest first: where
// each block ends in the stream it sent (frames) and in the file (100-ns units). A circular buffer
// that keeps its storage: pushing and popping allocate nothing once it has grown to what the pacer
// holds (a few dozen blocks), so the delivery allocates nothing per block.
//
// Threads: none of its own; the player uses it under its stage lock.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvaton {

struct SentMark {
    std::uint64_t EndFrame; // frames sent up to the end of this block
    std::int64_t End;       // its end in the file
    std::uint64_t Placing;  // the player's placing when it was sent
};

class SentMarks {
public:
    SentMarks() : Items(64) {}
    bool Empty() const { return Count == 0; }
    const SentMark& Front() const { return Items[Head]; }
    void PopFront() {
        Head = (Head + 1) % Items.size();
        --Count;
    }
    void PushBack(const SentMark& mark) {
        if (Count == Items.size())
            Grow();
        Items[(Head + Count) % Items.size()] = mark;
        ++Count;
    }
    void Clear() {
        Head = 0;
        Count = 0;
    }

private:
    void Grow() {
        std::vector<SentMark> bigger(Items.size() * 2);
        for (std::size_t i = 0; i < Count; ++i)
            bigger[i] = Items[(Head + i) % Items.size()];
        Items.swap(bigger);
        Head = 0;
    }
    std::vector<SentMark> Items;
    std::size_t Head = 0;
    std::size_t Count = 0;
};

} // namespace kelvaton

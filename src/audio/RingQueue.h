#pragma once
// RingQueue: an unbounded first-in, first-out queue that keeps its storage. Once it has held n
// items, n at a time come and go without allocating (std::deque allocates and frees a node every
// few items, which a stream thread would pay for every few blocks). A taken item's slot is reset
// to T{} at once, so what it held (a block's storage) is let go then.
//
// Not thread-safe: its owner guards it.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvaton {

template <class T> class RingQueue {
public:
    bool empty() const { return Count == 0; }
    std::size_t size() const { return Count; }
    void push_back(T item) {
        if (Count == Items.size())
            Grow();
        Items[(Head + Count) % Items.size()] = std::move(item);
        ++Count;
    }
    // Not empty.
    T& front() { return Items[Head]; }
    const T& front() const { return Items[Head]; }
    void pop_front() {
        Items[Head] = T{};
        Head = (Head + 1) % Items.size();
        --Count;
    }
    // The item i places from the front (i < size()).
    T& at(std::size_t i) { return Items[(Head + i) % Items.size()]; }
    const T& at(std::size_t i) const { return Items[(Head + i) % Items.size()]; }
    // Not empty: the first item, taken out.
    T take_front() {
        T item = std::move(Items[Head]);
        pop_front();
        return item;
    }
    // Removes the items for which drop(item) holds, keeping the order of the others.
    template <class Pred> void erase_if(Pred drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < Count; ++i) {
            T& item = Items[(Head + i) % Items.size()];
            if (drop(item))
                continue;
            if (kept != i)
                Items[(Head + kept) % Items.size()] = std::move(item);
            ++kept;
        }
        for (std::size_t i = kept; i < Count; ++i)
            Items[(Head + i) % Items.size()] = T{};
        Count = kept;
    }
    // Empties the queue; the storage stays.
    void clear() {
        while (Count > 0)
            pop_front();
        Head = 0;
    }

private:
    void Grow() {
        std::vector<T> bigger(std::max<std::size_t>(16, 2 * Items.size()));
        for (std::size_t i = 0; i < Count; ++i)
            bigger[i] = std::move(Items[(Head + i) % Items.size()]);
        Items.swap(bigger);
        Head = 0;
    }

    std::vector<T> Items;
    std::size_t Head = 0;
    std::size_t Count = 0;
};

} // namespace kelvaton

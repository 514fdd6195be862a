#pragma once
// RealArrayPool: the arrays of doubles a splitter sends (spectra, waveforms), used again once
// nobody holds them, so a steady stream allocates no heap memory once warm.
//
// Take() hands out an array as a shared pointer whose last holder, on whatever thread and whenever
// it lets go (even after the pool is gone), gives the array back; the next Take() uses it again. An
// array that somebody still holds is never handed out, so a sent array never changes. The pool
// keeps as many arrays as were ever held at once; each keeps its storage, so an array of the same
// or a smaller size needs no allocation. The shared pointers' own records come from the block pool.
//
// Threads: Take() on one thread at a time (the owner's, under its stage lock); arrays are given
// back on any thread. No lock: given-back arrays go onto a lock-free stack that Take() empties in
// one exchange, so no array can be taken off it twice (no ABA).

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace kelvaton {

class RealArrayPool {
public:
    RealArrayPool();
    ~RealArrayPool();
    RealArrayPool(const RealArrayPool&) = delete;
    RealArrayPool& operator=(const RealArrayPool&) = delete;

    // An array of size values, contents unspecified, held by nobody else.
    std::shared_ptr<std::vector<double>> Take(std::size_t size);

    // Arrays made so far (for tests).
    std::size_t ArraysMade() const;

    struct Node;
    struct Home;

private:
    std::shared_ptr<Home> Shared;
};

} // namespace kelvaton

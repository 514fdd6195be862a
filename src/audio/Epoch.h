#pragma once
// Epoch: the count of a beginning (a run of the player's chain, a chain opened, a place the
// stream starts from). What a beginning sends or leaves behind carries its epoch; anything that
// carries an older one than the present belongs to something that has ended, and is dropped.
//
// Threads: a value; an Epoch that several threads read is kept in a std::atomic (lock-free).

#include <atomic>
#include <compare>
#include <cstdint>

namespace kelvaton {

class Epoch {
public:
    constexpr Epoch() = default;
    // The epoch of the next beginning: later than this one and every one before it.
    [[nodiscard]] constexpr Epoch Next() const { return Epoch(Count + 1); }
    constexpr auto operator<=>(const Epoch&) const = default;

private:
    constexpr explicit Epoch(std::uint64_t count) : Count(count) {}
    std::uint64_t Count = 0;
};

// A stream thread reads the present epoch while the main thread begins the next.
static_assert(std::atomic<Epoch>::is_always_lock_free);

// What an event of the player's decoding chain carries to the main thread: the run of the chain
// it came in (a stop, seek, rewind or new file begins another) and the chain that sent it.
struct ChainStamp {
    Epoch Run;
    Epoch Chain;
};

} // namespace kelvaton

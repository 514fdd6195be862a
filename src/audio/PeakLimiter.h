#pragma once
// A look-ahead peak limiter for samples that a gain or a filter may take past the sample range (the
// mixer's level of a file, the equalizer's curve): where a frame would go past the range, the gain of
// every channel of the stream is lowered together, smoothly and in time, so that the frame lands
// inside the range instead of being clamped flat; afterwards the gain comes back slowly. While no
// frame goes past the range and the gain is back at 1, the samples are not touched at all: the output
// is then the very values the clamp would have stored.
//
// The look-ahead reaches as far as the block in hand goes, up to LookAheadMs: the limiter adds no
// delay, so the stream keeps its length and its timing with the switch on or off. A frame over the
// range within the first few milliseconds of a block is reached by a steeper ramp from the gain the
// last block ended with (never by a jump).
//
// Gain rule, per frame n, with g the gain of the frame before and need(m) the largest gain that keeps
// frame m inside the range (1 when it is inside), taking the frames m = n .. n + L in turn:
//   next = min(1, g * ReleaseStep)
//   for each m with need(m) < next:  next = min(next, g + (need(m) - g) / (m - n + 1))
//   g(n) = next
// so every frame over the range within L frames is met exactly on time by a straight ramp, and
// g(n) <= need(n) always.
//
// One limiter per stream, used by one thread at a time (the stage lock of the stage that owns it).
// Start sizes everything; Process allocates nothing for blocks up to the frames given to Start (a
// larger block grows the work array once).

#include <cstdint>
#include <vector>

namespace kelvaton {

class PeakLimiter {
public:
    static constexpr double LookAheadMs = 5.0;
    // How fast the gain comes back once nothing needs it lowered.
    static constexpr double ReleaseDbPerSecond = 30.0;

    // A new stream: gain 1, look-ahead and release for this rate, room for blocks of `frames`.
    void Start(std::uint32_t sampleRate, std::uint32_t frames);

    // Gain back to 1 at once, keeping the sizes (allocates nothing).
    void Reset() { FGain = 1.0; }
    // False until the first Start: Process needs the sizes Start makes.
    bool Started() const { return !Inverse.empty(); }

    // Limits `frames` frames of `channels` planar channels in place: channel c's samples are
    // planes[c][0 .. frames - 1], in the stream's scale around 0. `low` < 0 < `high` is the range of
    // whole numbers the values are rounded into afterwards: a frame is past it when a value is half
    // a step or more beyond, where rounding would take it out.
    void Process(double* const* planes, int channels, std::uint32_t frames, double low, double high);

    // The gain the last frame was given: 1 while nothing is limited. For tests and diagnostics.
    double Gain() const { return FGain; }

private:
    double FGain = 1.0;
    std::uint32_t LookAhead = 0; // frames
    double ReleaseStep = 1.0;    // factor per frame
    std::vector<double> Need;    // per frame of the block in hand
    std::vector<double> Inverse; // 1 / (k + 1) for a frame k frames ahead, k = 0 .. LookAhead
};

} // namespace kelvaton

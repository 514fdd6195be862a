#pragma once
// The meters' DC-blocking filter: a second-order recursive high-pass with its corner near 20 Hz.
//
//   y[n] = x[n-1] - x[n-2] + R * y[n-1],   R = 1 - 40*pi / sample rate (in single precision)
//
// It is the first difference with one sample of extra delay; it removes any constant offset, the
// 128 of unsigned 8-bit samples included. Runs in transposed direct form II on single-precision
// state, and the state carries over from one call to the next, so a channel can be filtered in
// consecutive pieces. While the input holds still, a decayed tail below 1e-6 is cut to 0 (see the
// source), so a constant input settles to an exact 0.
//
// Threads: not shared; each meter channel owns one and uses it under the meter's lock.

#include <cstddef>
#include <span>

namespace kelvaton {

class DCBlockingFilter {
public:
    // The delay line starts empty (all zeros).
    explicit DCBlockingFilter(double sampleRate);

    // Filters the samples in place, continuing from the state left by the previous call.
    void Process(std::span<float> samples);

    float Pole() const { return R; }

private:
    float R;
    // Transposed direct form II delay line.
    float S1 = 0.0f;
    float S2 = 0.0f;
};

} // namespace kelvaton

#pragma once
// Windowed FIR designs: low-pass, band-pass and high-pass prototypes and the equalizer's composite
// filter, the coefficient-weighted sum of one prototype per enabled band.
//
// Pure computations: no state survives a call, any thread may call them at any time. The equalizer
// calls DesignComposite only when it rebuilds its filter, never per block.
//
// Every design makes the tap count odd (an even N is raised by one; N below 1 is taken as 1), resizes
// the array to it and writes a filter symmetric about the centre tap c = (N - 1) / 2. Frequencies
// are in hertz; a normalised frequency is 2 * f / sampleRate, so 1.0 is half the sample rate.

#include "eq/FilterWindows.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvaton {

using TapArray = std::vector<double>;

// One band of the composite: the `Frequency`, `Coeficient` and `Enabled` of an equalizer band.
struct EqBand {
    double Frequency = 0.0;  // centre, Hz
    double Coeficient = 1.0; // linear gain of the band's prototype
    bool Enabled = true;
};

// Element-wise helpers the designs share.
// Multiplies every element by x; x = 1 leaves the array untouched, x = 0 makes every element exactly 0.
void ScaleInPlace(std::span<double> a, double x);
// Multiplies every element by 1 / x; x = 0 leaves the array untouched (no error).
void DivideInPlace(std::span<double> a, double x);
// dst[i] = src[i] for the first dst.size() elements (src must be at least as long).
void CopyInto(std::span<double> dst, std::span<const double> src);
// dst[i] += src[i] for the first dst.size() elements (src must be at least as long).
void AddInPlace(std::span<double> dst, std::span<const double> src);

// Windowed ideal low-pass g * sinc(g * (n - c)) with g = 2 * cutoff / sampleRate.
void DesignLowPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                   double cutoff);
// Windowed ideal band-pass between lower and upper (the difference of the two ideal low-passes).
void DesignBandPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                    double lower, double upper);
// Windowed low-pass at cutoff turned into a high-pass by spectral inversion, then divided by the
// magnitude of its alternating sum. Whenever c is even (N = 41 gives c = 20) that sum is the
// response at half the sample rate, which so becomes 1.
void DesignHighPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                    double cutoff);

// a + (b - a) / 3 in single precision: the cut-off between the outer band and its neighbour.
float ThirdPoint(float a, float b);
// Half the harmonic mean of the gaps to the two neighbours, in single precision: the half-width of a
// middle band. A band whose two neighbours both coincide with it has no width: the result is 0
// (rather than 0 / 0), so that band contributes nothing.
float BandHalfWidth(float lower, float centre, float upper);

// The equalizer's composite: the enabled bands sorted by frequency (an exchange sort over the list
// order); the lowest contributes a low-pass at ThirdPoint(f0, f1), each middle band a band-pass of
// +-BandHalfWidth around its centre, the highest a high-pass at ThirdPoint(f[k-2], f[k-1]) provided
// sampleRate >= that cut-off; each prototype scaled by its band's coefficient. A middle band of zero
// width adds nothing. composite gets `count` entries (not rounded up). With fewer than two enabled
// bands there is no composite to speak of: composite becomes a unit impulse at its centre, which
// passes the signal through, as the equalizer does in that case.
void DesignComposite(std::span<const EqBand> bands, int count, TSLWindowType window, double alpha,
                     std::uint32_t sampleRate, TapArray& composite);

} // namespace kelvaton

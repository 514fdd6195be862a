#pragma once
// How one measuring period of a (DC-blocked) channel becomes a level. Shared by the VU and PPM
// meters and kept free of stream state so the figures can be checked on their own.

#include <span>

namespace kelvaton {

// Root mean square of the samples. Squares them in place (single precision); the sum of the
// squares is delivered in single precision. An empty span gives 0.
double RootMeanSquare(std::span<float> samples);

// Number of samples over which a peak falls back to about 1/e of its value:
// sample rate x half life (ms) / 1000.
double PeakFallSamples(double sampleRate, int halfLifeMs);

// Runs the peak envelope over the samples, starting from peak, and returns the envelope at the
// last sample. Per sample: a louder magnitude is taken at once; otherwise a peak at or below 0.005
// snaps to 0, and a larger one falls by peak / fallSamples but never below the sample's magnitude.
// fallSamples <= 0 (no hold time) lets the envelope fall straight to the magnitude.
double PeakEnvelope(std::span<const float> samples, double peak, double fallSamples);

} // namespace kelvaton

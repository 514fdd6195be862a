#pragma once
// The equalizer's conversions between stored PCM samples and the doubles its filters run on.
//
// Samples are interleaved; the sample of channel ch in frame i starts at byte
// (i * channels + ch) * bytesPerSample, little-endian. Values stay in the stream's own scale:
//   1 byte : unsigned, 127 is the zero level (x = s - 127)
//   2 bytes: signed 16-bit;  3 bytes: signed 24-bit, sign-extended from bit 23;  4 bytes: signed 32-bit.
// Results are clamped to the symmetric range (+-32767, +-8388607, +-2147483647; 0 .. 255 for 8-bit
// after adding 127 back) and rounded to nearest, ties to even. A result that is not a number (a
// composite with infinite taps) is stored as the zero level rather than as garbage.
//
// Pure functions on caller memory; any thread.

#include <cstdint>

namespace kelvaton {

// Bytes per stored sample for a container width in bits: 1 for 1 .. 8, 2 for 9 .. 16, 3 for 24 and
// 4 for 32; 0 for any other width, whose samples the equalizer leaves unchanged.
int FilterSampleBytes(int bitsPerSample);

// The range a stored sample can hold, in the values Read/WriteChannelSamples work with (around 0):
// -127 .. 128 for 1 byte, then the symmetric +-32767, +-8388607 and +-2147483647. Results beyond it
// are clamped by WriteChannelSamples.
struct SampleLimits {
    double Low = 0.0;
    double High = 0.0;
};
SampleLimits FilterSampleLimits(int bytesPerSample);

// out[i] = value of channel ch in frame first + i, for i < frames.
void ReadChannelSamples(const std::uint8_t* data, int bytesPerSample, int channels, int ch,
                        std::int64_t first, int frames, double* out);

// Stores round(clamp(in[i])) as the sample of channel ch in frame first + i, for i < frames.
void WriteChannelSamples(const double* in, int bytesPerSample, int channels, int ch, std::int64_t first,
                         int frames, std::uint8_t* data);

} // namespace kelvaton

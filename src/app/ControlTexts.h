#pragma once
// The texts and numbers the window's labels and gauges show, as pure functions of the controls.

#include <QString>
#include <cstdint>

namespace kelvaton {

// Time label: "m:ss.cc" below an hour, "h:m:ss" from an hour on (minutes not widened), empty for
// negative milliseconds.
QString MsToTimeText(std::int32_t ms);

// A slider position p mapped to a gain coefficient: p / -100.
double SliderCoefficient(int position);
// Band label: coefficient × 25, taken exactly and rounded half to even (-2 shows 1, -50 shows 12).
QString BandLabel(double coefficient);
// Master label: coefficient × 100 with at most 15 significant digits, then "%".
QString MasterLabel(double coefficient);
// Output-volume label: (position × 25500) / -65535 truncated, then "%" (-255 shows 99%).
QString VolumeLabel(int position);
// Device channel volume 0 ... 65535 as an output-volume slider position (clamped to -255 ... 0).
int VolumeToPosition(std::uint16_t volume);
// Output-volume slider position as a device channel volume: -p × 255.
std::uint16_t PositionToVolume(int position);
// Rounds to the nearest integer, halves to even.
long RoundHalfEven(double value);

} // namespace kelvaton

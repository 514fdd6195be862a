#pragma once
// Equalizer presets: a name and a gain in dB for each of the main window's ten bands (30, 60, 180,
// 400, 600, 1000, 2000, 4000, 6000 and 8000 Hz). The built-in curves are written at the classic ten
// octave frequencies, 31.25 Hz to 16 kHz, and the imported ones at the frequencies of the player that
// wrote them; both come onto our bands by interpolation in dB over the logarithm of the frequency
// (beyond the last given frequency the end value holds).
//
// The band sliders run from coefficient 0 (position 0) to 4 (position -400): a gain becomes the
// position -round(100 * 10^(dB / 20)), kept inside the range, so +12 dB is -398 and 0 dB is -100.
//
// Readers of other players' files (made from bytes; the caller reads the file):
//   - Winamp's equalizer library (.eqf): "Winamp EQ library file v1.1", then for each preset a name
//     of 257 bytes (ended by a NUL) and 11 bytes: ten bands and the preamp, each 0 .. 63 where 0 is
//     the top of the slider (+12 dB), 31 is 0 dB and 63 the bottom (-12 dB);
//   - the classic key file (.preset): a group "[Equalizer preset]" with Preamp and Band0 .. Band9 in
//     dB. Both are at 60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000 and 16000 Hz.
// Our equalizer has no preamp of its own: a preamp is added to every band, which is the same curve.
//
// Our own list of presets, kept by the window in $XDG_CONFIG_HOME/kelvaton/equalizer-presets, is one
// line per preset, "NAME=G0 G1 ... G9", the gains in dB with two decimals ("-100" for a band turned
// all the way down); lines that do not read so are ignored.
//
// Pure functions; any thread. The readers throw PresetError with the texts below.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

inline constexpr std::size_t PresetBandCount = 10;
using BandGains = std::array<double, PresetBandCount>;  // dB, in band order
using BandPositions = std::array<int, PresetBandCount>; // slider positions, -400 .. 0

struct EqualizerPreset {
    std::string Name;
    BandGains Gains{};
    bool operator==(const EqualizerPreset&) const = default;
};

class PresetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace PresetText {
inline constexpr const char* NotAPresetFile = "Not an equalizer preset file !";
inline constexpr const char* NoPresets = "No presets in the file !";
} // namespace PresetText

// The band centres of the main window's equalizer, Hz.
inline constexpr std::array<double, PresetBandCount> EqualizerBandFrequencies = {
    30, 60, 180, 400, 600, 1000, 2000, 4000, 6000, 8000};

// Gains given at `frequencies` (ascending, at least one), interpolated onto our bands.
BandGains InterpolateOntoBands(const std::vector<double>& frequencies, const std::vector<double>& gainsDb);

// Flat first, then the genre curves.
const std::vector<EqualizerPreset>& BuiltInPresets();

int SliderPositionForGain(double gainDb);
BandPositions SliderPositions(const BandGains& gains);
// The gain of a slider position, dB; -100 for position 0 (a band turned all the way down).
double GainOfSliderPosition(int position);
BandGains GainsOfPositions(const BandPositions& positions);

// Every preset of a Winamp library; NotAPresetFile when the header is not there, NoPresets when
// no whole preset follows it.
std::vector<EqualizerPreset> ReadEqfPresets(std::string_view bytes);
// The preset of a classic key file, named `name`; NotAPresetFile without the group or any band.
EqualizerPreset ReadClassicPreset(std::string_view text, const std::string& name);
// Either kind, told apart by the Winamp header; a classic file is named `name`.
std::vector<EqualizerPreset> ReadPresetFile(std::string_view bytes, const std::string& name);

std::string EncodeUserPresets(const std::vector<EqualizerPreset>& presets);
std::vector<EqualizerPreset> DecodeUserPresets(std::string_view text);

} // namespace kelvaton

#pragma once
// The loudness values of a file's tags, as ReplayGain taggers and Opus encoders write them, turned
// into numbers. Pure functions; any thread.

#include <optional>
#include <string_view>

namespace kelvaton {

// Gains in dB against the ReplayGain reference level (−18 LUFS); peaks as linear sample values, 1.0
// at full scale. A value that a tag lacks, or holds in a form no tagger writes, is absent: no value
// here is ever infinite or NaN.
struct ReplayGainValues {
    std::optional<double> TrackGain;
    std::optional<double> TrackPeak;
    std::optional<double> AlbumGain;
    std::optional<double> AlbumPeak;
    bool Empty() const { return !TrackGain && !TrackPeak && !AlbumGain && !AlbumPeak; }
    bool operator==(const ReplayGainValues&) const = default;
};

// "-6.20 dB", "+3.5 dB", "−2,1 dB" (a decimal comma, as some taggers of some locales write): the dB
// value; nothing for text that is no number, or a gain beyond ±60 dB, which no recording needs.
std::optional<double> ParseGainText(std::string_view text);
// "0.988553", "1.2": the peak; nothing for text that is no number, for a peak of 0 or less, or one
// beyond 100 (full scale forty dB over).
std::optional<double> ParsePeakText(std::string_view text);
// Opus's R128_TRACK_GAIN / R128_ALBUM_GAIN: a whole number of 1/256 dB against −23 LUFS. The result
// is against the ReplayGain reference (5 dB more); nothing for anything but a whole number, or for a
// result beyond ±60 dB.
std::optional<double> ParseR128GainText(std::string_view text);

} // namespace kelvaton

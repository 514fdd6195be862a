#pragma once
// The level a file plays at: its ReplayGain values (tagged, or measured where the tags have none)
// and the user's choice of mode, preamp and clipping prevention give one linear factor, which the
// mixer applies to the file's samples before the master volume. Pure functions; any thread.

#include "tags/ReplayGainText.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvaton {

enum class ReplayGainMode {
    Off,       // every file as it is
    Track,     // each file at its track gain (its album gain where it has none)
    Album,     // each file at its album gain (its track gain where it has none)
    Automatic, // album gain while the list plays in order, track gain with Shuffle
};

struct ReplayGainSettings {
    ReplayGainMode Mode = ReplayGainMode::Automatic;
    double PreampDb = 0.0; // added to a file's gain; −12 … +12
    bool PreventClipping = true;
    // The gain of a file with no loudness values, tagged or measured; none: it plays as it is.
    std::optional<double> FallbackDb;
    bool operator==(const ReplayGainSettings&) const = default;
};

inline constexpr double MinPreampDb = -12.0;
inline constexpr double MaxPreampDb = 12.0;
inline constexpr double MinFallbackDb = -12.0;
inline constexpr double MaxFallbackDb = 12.0;

// The factor for a file with these values: 1.0 with the mode Off. A file with no gain of either
// kind plays at the fallback gain as it stands, or as it is without one: the preamp is for files of
// known loudness, and without a gain there is no peak for clipping prevention to go by. With
// clipping prevention the factor never takes the chosen kind's peak (when known) over full scale.
double ReplayGainFactor(const ReplayGainValues& values, const ReplayGainSettings& settings, bool shuffle);

// The values of the tags, and where the tags have no gain of a kind, the measured one.
ReplayGainValues WithMeasured(const ReplayGainValues& tagged, const ReplayGainValues& measured);

// The settings' lines: "replaygain=automatic" (off, track, album), "replaygain-preamp=0.0" (dB,
// limited to −12 … +12), "replaygain-prevent-clipping=1" (or 0) and, only when one is chosen,
// "replaygain-fallback=-6.0" (dB, limited likewise). Decode ignores other lines and
// values it does not know, keeping the default for those.
std::string EncodeReplayGainSettings(const ReplayGainSettings& settings);
ReplayGainSettings DecodeReplayGainSettings(std::string_view text);

} // namespace kelvaton

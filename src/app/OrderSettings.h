#pragma once
// "Kelvaton.Settings": the order of play and the formats chosen in the list's menu, and the
// equalizer menu's "Limit peaks", kept between runs
// beside the other state files. A few lines of text a person can read and edit:
//
//   order=repeat-list      (or stop-at-end)
//   shuffle=0              (or 1)
//   every-format-and-tag=1 (or 0: MP3 and WAV only, their ID3v1 and Latin ID3v2.3 texts only)
//   limit-peaks=1          (the equalizer's "Limit peaks"; written only when on)
//   resume=1               ("Resume where I left off"; written only when on)
//   resume-row=3           (the row that played at Quit, from 0, and its position in milliseconds;
//   resume-at=83000         written only when Quit recorded a place)
//   sound-output=NAME      (the sink chosen by its description; written only when not "Default")
//   crossfade=5            (seconds, 1 … 10, the next row fades in over the end of this one;
//                           written only when on)
//   crossfade-manual=1     ("Crossfade on manual jumps"; written only when on)
//
// and, once any of them differs from its default, the loudness lines (playlist/ReplayGain.h):
//
//   replaygain=automatic   (or off, track, album)
//   replaygain-preamp=0.0  (dB, −12 … +12)
//   replaygain-prevent-clipping=1 (or 0)
//   replaygain-fallback=-6.0 (dB, −12 … +12, for a file of no known loudness; written only when
//                           one is chosen)
//
// Lines end in LF (a CR before it is ignored); unknown lines and values are ignored, each setting
// then keeping its default. A missing, unreadable or damaged file gives the defaults: a lost
// preference is no reason to stop the program at start.

#include "playlist/ReplayGain.h"
#include "playlist/Transport.h" // ListEnd

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvaton {

struct OrderSettings {
    ListEnd End = ListEnd::RepeatList;
    bool Shuffle = false;
    bool EveryFormatAndTag = true;
    bool LimitPeaks = false;
    bool Resume = false;
    int ResumeRow = -1;          // -1: no place recorded
    std::int64_t ResumeAtMs = 0; // the place in that row
    std::string SoundOutput = "Default";
    int CrossfadeSeconds = 0; // 0: off
    bool CrossfadeManual = false;
    bool operator==(const OrderSettings&) const = default;
};

std::string EncodeOrderSettings(const OrderSettings& settings);
OrderSettings DecodeOrderSettings(std::string_view text);

// The settings of the file; the defaults when it cannot be read. Never throws, never blocks on a
// named pipe or device in the file's place.
OrderSettings ReadOrderSettings(const std::filesystem::path& file) noexcept;
// The loudness choices of the file; the defaults as above.
ReplayGainSettings ReadGainSettings(const std::filesystem::path& file) noexcept;
// Replaces the file, never leaving a damaged one behind. Throws FileError.
void WriteOrderSettings(const std::filesystem::path& file, const OrderSettings& settings,
                        const ReplayGainSettings& gain = {});

} // namespace kelvaton

#pragma once
// The texts of the window's message boxes, each defined here once: the handlers show them and the
// tests answer or compare with them.

#include <string>

namespace kelvaton::MessageText {

inline constexpr const char* NotLoaded = "Not loaded songs !";
inline constexpr const char* NonePlayable = "None of the songs can be played !";
inline constexpr const char* ScanNoSort = "Time of songs read ! No sort !";
inline constexpr const char* ScanNoLoadList = "Time of songs read ! No load list !";
inline constexpr const char* ScanNoLoadSongs = "Time of songs read ! No load songs !";
inline constexpr const char* ScanNoDeleteList = "Time of songs read ! No delete list !";
inline constexpr const char* ScanNoSaveList = "Time of songs read ! No save list !";
inline constexpr const char* Quit = "Quit ?";
inline constexpr const char* DeleteList = "Delete list ? ";

// After "Measure loudness", when some files could not be decoded.
inline std::string LoudnessSkipped(int files) {
    return files == 1 ? "1 file could not be measured !"
                      : std::to_string(files) + " files could not be measured !";
}

} // namespace kelvaton::MessageText

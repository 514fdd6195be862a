#pragma once
// Duration texts of the playlist's Time column and the steps of the duration scan that fills them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "playlist/PlaylistEntry.h"
#include "playlist/TMyThread.h"

namespace kelvaton {

// The Time text of a file that cannot be opened or measured.
inline constexpr std::string_view SongTimeFailed = ":.";

// Minutes filled with blanks to a width of 2, ":", two-digit seconds, ".", two-digit hundredths
// (cut, not rounded): 187455 -> " 3:07.45", 6000000 -> "100:00.00".
std::string SongTimeText(std::uint64_t ms);

// The length a Time text shows, in whole seconds (hundredths rounded); nothing for the placeholder,
// ":." or any other text.
std::optional<std::uint64_t> SongTimeSeconds(std::string_view text);

// The Time text of a file: its length (MediaLengthMs) as SongTimeText, or ":.". Any thread; blocks
// for the measurement.
std::string GetSongTime(const std::string& path);

// What the duration scan needs from the window; every member is called on the main thread.
struct TimeScanView {
    std::function<void()> ShowGauge; // show PBar, hide the two scope labels
    std::function<std::size_t()> RowCount;
    std::function<const PlaylistEntry&(std::size_t)> Row;
    std::function<void(std::size_t row, const std::string& time)> SetTime;
    std::function<void(int maximum, int progress)> SetGauge;
    std::function<void()> HideGauge; // hide PBar, show the labels, gauge maximum, minimum, progress 0
};

// The callbacks of TMyThread for one scan over the rows that exist when it begins (FillTimeStep):
// a row whose Time is the nine-blank placeholder gets songTime(Path), any other Time stays; the gauge
// then counts ScanIndex + 1 of the row count. The measuring of a row is done on the scan thread
// before its step (from the path read at the start); the step itself only writes the text, and
// measures on the main thread only when the row's path changed meanwhile.
TimeScanSteps MakeFillTimeScan(TimeScanView view,
                               std::function<std::string(const std::string&)> songTime = GetSongTime);

} // namespace kelvaton

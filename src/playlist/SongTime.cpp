#include "playlist/SongTime.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/MediaLength.h"

namespace kelvaton {

namespace {

std::string Padded(std::uint64_t value, std::size_t width, char fill) {
    std::string s = std::to_string(value);
    if (s.size() < width)
        s.insert(0, width - s.size(), fill);
    return s;
}

} // namespace

std::string SongTimeText(std::uint64_t ms) {
    const std::uint64_t minutes = ms / 60000;
    const std::uint64_t seconds = (ms - minutes * 60000) / 1000;
    const std::uint64_t rest = ms - minutes * 60000 - seconds * 1000;
    return Padded(minutes, 2, ' ') + ":" + Padded(seconds, 2, '0') + "." + Padded(rest / 10, 2, '0');
}

std::string GetSongTime(const std::string& path) {
    const auto ms = MediaLengthMs(path);
    return ms ? SongTimeText(*ms) : std::string(SongTimeFailed);
}

TimeScanSteps MakeFillTimeScan(TimeScanView view, std::function<std::string(const std::string&)> songTime) {
    // Written by Begin on the main thread before the first Measure; Results[i] written by Measure(i)
    // on the scan thread before Step(i) is handed over. TMyThread's hand-over orders these accesses.
    struct Scan {
        TimeScanView View;
        std::function<std::string(const std::string&)> SongTime;
        std::vector<std::optional<std::string>> Paths;   // rows to measure: their path at the start
        std::vector<std::optional<std::string>> Results; // measured on the scan thread
    };
    auto scan = std::make_shared<Scan>(Scan{std::move(view), std::move(songTime), {}, {}});

    TimeScanSteps c;
    c.Begin = [scan] {
        if (scan->View.ShowGauge)
            scan->View.ShowGauge();
        const std::size_t n = scan->View.RowCount();
        scan->Paths.assign(n, std::nullopt);
        scan->Results.assign(n, std::nullopt);
        for (std::size_t i = 0; i < n; ++i) {
            const PlaylistEntry& row = scan->View.Row(i);
            if (row.Time == TimePlaceholder)
                scan->Paths[i] = row.Path;
        }
        return static_cast<int>(n);
    };
    c.Measure = [scan](int index) {
        const auto i = static_cast<std::size_t>(index);
        if (i < scan->Paths.size() && scan->Paths[i])
            scan->Results[i] = scan->SongTime(*scan->Paths[i]);
    };
    c.Step = [scan](int index) {
        const auto i = static_cast<std::size_t>(index);
        const std::size_t count = scan->View.RowCount();
        if (i < count) {
            const PlaylistEntry& row = scan->View.Row(i);
            if (row.Time == TimePlaceholder) {
                const bool measured =
                    i < scan->Results.size() && scan->Results[i] && *scan->Paths[i] == row.Path;
                const std::string time = measured ? *scan->Results[i] : scan->SongTime(row.Path);
                scan->View.SetTime(i, time);
            }
        }
        if (scan->View.SetGauge)
            scan->View.SetGauge(static_cast<int>(count), index + 1);
    };
    c.End = [scan] {
        if (scan->View.HideGauge)
            scan->View.HideGauge();
    };
    return c;
}

} // namespace kelvaton

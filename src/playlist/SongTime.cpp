/*
 * Formats song lengths, reads them back as seconds, and builds the callbacks that fill in missing
 * times row by row. The callbacks from MakeFillTimeScan share one Scan object: Begin notes the
 * paths of the rows to measure, Measure turns a noted path into a text, and Step writes that text
 * to its row. Measure runs on the scan thread and therefore works on the noted paths alone; the
 * view is left to the other callbacks, which run on the main thread.
 */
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
    // The larger units are taken off first: 187455 gives 3 minutes, the remaining 7455 ms give 7
    // seconds, and the last 455 ms become 45 hundredths.
    const std::uint64_t seconds = (ms - minutes * 60000) / 1000;
    const std::uint64_t rest = ms - minutes * 60000 - seconds * 1000;
    return Padded(minutes, 2, ' ') + ":" + Padded(seconds, 2, '0') + "." + Padded(rest / 10, 2, '0');
}

std::optional<std::uint64_t> SongTimeSeconds(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(' ');
    const std::size_t colon = text.find(':');
    const std::size_t dot = text.find('.');
    // Exactly two characters must stand between colon and dot, and two after the dot. An all-blank
    // text fails because begin is npos, ":." because begin equals colon.
    if (begin == std::string_view::npos || colon == std::string_view::npos || dot == std::string_view::npos ||
        begin >= colon || dot != colon + 3 || text.size() != dot + 3)
        return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t to) -> std::optional<std::uint64_t> {
        std::uint64_t n = 0;
        for (std::size_t i = from; i < to; ++i) {
            // The bound is tested before the multiplication, so n stays near 10^13 at most and the
            // minutes times 60 still fit in 64 bits.
            if (text[i] < '0' || text[i] > '9' || n > 1'000'000'000'000ULL)
                return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        return n;
    };
    const auto minutes = number(begin, colon);
    const auto seconds = number(colon + 1, dot);
    const auto hundredths = number(dot + 1, text.size());
    if (!minutes || !seconds || !hundredths || *seconds >= 60)
        return std::nullopt;
    return *minutes * 60 + *seconds + (*hundredths >= 50 ? 1 : 0);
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
        // Both vectors get the row count of this moment, which is also the number of steps; rows
        // appended later are not visited.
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
                // The list may have changed since Begin, so a result counts only if the row still
                // has the path it was measured from. Results[i] is set only where Paths[i] is,
                // which makes the dereference valid.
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

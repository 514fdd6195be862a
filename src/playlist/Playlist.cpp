/*
 * Keeps the rows in Entries and tells an optional Listener about edits once the rows hold their
 * new state. Single rows are appended or edited in place, while sorting, removing and moving work
 * on a copy that ReplaceAll then puts in as a whole, and hand back an index vector so that callers
 * can follow the rows. Building rows from files and loading a list drive a gauge and call the
 * caller's progress function after each row.
 */
#include "playlist/Playlist.h"

#include "platform/DecodableFormats.h"
#include "playlist/FindFiles.h"
#include "playlist/M3uWriter.h"
#include "playlist/PlaylistDetails.h"
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistFormat.h"
#include "playlist/PlaylistRows.h"
#include "playlist/PlaylistSearch.h"
#include "playlist/PlaylistSort.h"

#include <algorithm>
#include <climits>

namespace kelvaton {

void Playlist::Append(PlaylistEntry entry) {
    Entries.push_back(std::move(entry));
    if (Listener)
        Listener->RowsAppended(Count() - 1, 1);
}

void Playlist::SetField(int row, PlaylistField field, std::string text) {
    // A row out of range throws here, before the Listener hears of it; a negative one turns into a
    // huge index and throws too.
    Entries.at(static_cast<std::size_t>(row)).Field(field) = std::move(text);
    if (Listener)
        Listener->RowsChanged(row, 1, field);
}

void Playlist::ReplaceAll(std::vector<PlaylistEntry> rows) {
    Entries = std::move(rows);
    if (Listener)
        Listener->RowsReset();
}

void Playlist::Clear() {
    ReplaceAll({});
}

void Playlist::Atszamoz() {
    // The qualified name is needed: inside the class the plain one finds this member, which takes
    // no rows.
    kelvaton::Atszamoz(Entries);
    // An empty list is not reported, as there is no row 0 to name.
    if (Listener && !Entries.empty())
        Listener->RowsChanged(0, Count(), PlaylistField::Number);
}

std::vector<int> Playlist::SortBy(PlaylistField key) {
    std::vector<PlaylistEntry> rows = Entries;
    const std::vector<std::size_t> from = SortRows(rows, key);
    return Sorted(std::move(rows), from);
}

std::vector<int> Playlist::SortByAlbum() {
    std::vector<PlaylistEntry> rows = Entries;
    const std::vector<std::size_t> from = SortRowsByAlbum(rows);
    return Sorted(std::move(rows), from);
}

// Turns from, which gives the old index of the row now at each place, into its inverse, the new
// place of each old row. With from = {2, 0, 1}, old row 2 is now first, so the result is {1, 2,
// 0}. The rows are renumbered before ReplaceAll, so the Listener sees the new order and numbers in
// one reset.
std::vector<int> Playlist::Sorted(std::vector<PlaylistEntry> rows, const std::vector<std::size_t>& from) {
    kelvaton::Atszamoz(rows);
    ReplaceAll(std::move(rows));
    std::vector<int> to(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        to[from[i]] = static_cast<int>(i);
    return to;
}

std::vector<int> Playlist::Remove(const std::vector<int>& rows) {
    std::vector<PlaylistEntry> kept = Entries;
    std::vector<int> to = RemoveRows(kept, ChosenRows(rows, Count()));
    kelvaton::Atszamoz(kept);
    ReplaceAll(std::move(kept));
    return to;
}

std::vector<int> Playlist::Move(const std::vector<int>& rows, int before) {
    std::vector<PlaylistEntry> moved = Entries;
    std::vector<int> to = MoveRows(moved, ChosenRows(rows, Count()), before);
    // The vector gives each old row's new place, so ascending order means that every row stayed
    // put. Returning here also spares the Listener a reset.
    if (std::is_sorted(to.begin(), to.end()))
        return to; // no row changes its place: the list stays as it is
    kelvaton::Atszamoz(moved);
    ReplaceAll(std::move(moved));
    return to;
}

std::vector<int> Playlist::Shift(const std::vector<int>& rows, int step) {
    std::vector<PlaylistEntry> moved = Entries;
    std::vector<int> to = ShiftRows(moved, ChosenRows(rows, Count()), step);
    if (std::is_sorted(to.begin(), to.end()))
        return to; // no row changes its place: the list stays as it is
    kelvaton::Atszamoz(moved);
    ReplaceAll(std::move(moved));
    return to;
}

void Playlist::SetGauge(int maximum, int progress) {
    // The maximum is raised to zero first because std::clamp needs a lower bound no greater than
    // the upper. A call with 4 and 7 gives 4 of 4, one with -1 and 3 gives 0 of 0.
    GaugeMax = std::max(0, maximum);
    GaugeValue = std::clamp(progress, 0, GaugeMax);
    if (Listener)
        Listener->BusyChanged();
}

// Builds one row per file and passes it to take, so the caller decides whether rows show up one by
// one or are collected. The files are numbered on from c0: with c0 = 5 the first gets 6. An
// exception from the builder, take or progress ends the run and reaches the caller after the gauge
// is reset.
void Playlist::BuildRows(const std::vector<std::string>& files, AddMode mode, long long c0,
                         const std::function<void(PlaylistEntry)>& take, const PlaylistProgress& progress) {
    const int n = static_cast<int>(std::min<std::size_t>(files.size(), INT_MAX));
    SetGauge(n, 0);
    // An error must not leave the gauge running: the list would stay busy for good.
    try {
        RowBuilder builder(EveryFormat);
        for (int i = 0; i < n; ++i) {
            SetGauge(n, i + 1);
            take(builder.Build(files[static_cast<std::size_t>(i)], c0 + i + 1, mode));
            progress();
        }
    } catch (...) {
        ResetGauge();
        throw;
    }
    ResetGauge();
}

void Playlist::AddFiles(const std::vector<std::string>& files, AddMode mode,
                        const PlaylistProgress& progress) {
    // Count() is read once, before the first Append, so the numbering does not shift as the list
    // grows. Rows appended before an exception stay in the list.
    BuildRows(
        files, mode, Count(), [this](PlaylistEntry row) { Append(std::move(row)); }, progress);
}

void Playlist::LoadFiles(const std::vector<std::string>& files, AddMode mode,
                         const PlaylistProgress& progress) {
    std::vector<PlaylistEntry> rows;
    rows.reserve(files.size());
    BuildRows(
        files, mode, 0, [&rows](PlaylistEntry row) { rows.push_back(std::move(row)); }, progress);
    // Reached only when every row was built, so an exception before this leaves the old list in
    // place.
    ReplaceAll(std::move(rows));
}

bool Playlist::AddFolder(const std::string& folder, const PlaylistProgress& progress) {
    std::error_code ec;
    // With the error code, a folder that is missing or cannot be examined gives false instead of
    // an exception.
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    std::vector<std::string> files;
    FindFiles(folder, "*.Mp3", files);
    FindFiles(folder, "*.Wav", files);
    if (EveryFormat)
        FindFiles(folder, OtherAudioMasks(), files);
    AddFiles(files, AddMode::Dir, progress);
    return true;
}

void Playlist::Load(const std::filesystem::path& file, const PlaylistProgress& progress) {
    const std::size_t lines = CountLines(file);
    // The gauge's end is an estimate of one row per eight lines, so 80 lines give 10. If more rows
    // are read, SetGauge holds the progress at that end.
    const int rows = static_cast<int>(std::min<std::size_t>(lines / 8, INT_MAX));
    SetGauge(rows, 0);
    // The rows replace the list only once the whole file has been read: a file that fails to read
    // leaves the list the user had.
    std::vector<PlaylistEntry> read;
    try {
        PlaylistReader reader(file);
        while (!reader.AtEnd()) {
            read.push_back(reader.ReadRow());
            SetGauge(rows, static_cast<int>(std::min<std::size_t>(read.size(), INT_MAX)));
            progress();
        }
        ReadDetails(file, read);
    } catch (...) {
        ResetGauge();
        throw;
    }
    ResetGauge();
    ReplaceAll(std::move(read));
}

void Playlist::LoadLastList(const std::filesystem::path& file, const PlaylistProgress& progress) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return;
    PlaylistReader reader(file);
    while (!reader.AtEnd()) {
        // Unlike in Load, rows join the current list as they are read, so those read before an
        // exception stay.
        Append(reader.ReadRow());
        progress();
    }
    ReadDetails(file, Entries);
}

void Playlist::Save(const std::filesystem::path& file) const {
    const PlaylistFormat format = FormatOfName(file);
    // Both M3U names get the same UTF-8 text. Other names get the rows and then the details, which
    // Load reads back in that order.
    if (format == PlaylistFormat::M3u || format == PlaylistFormat::M3u8)
        WriteM3u8(file, Entries);
    else {
        WriteRows(file, Entries);
        WriteDetails(file, Entries);
    }
}

std::optional<int> Playlist::Find(int selected, std::string_view text) const {
    const auto row = FindRow(Entries, selected, text);
    return row ? std::optional<int>(static_cast<int>(*row)) : std::nullopt;
}

int Playlist::FindNext(int selected, std::string_view text) const {
    return PageDownSelection(Entries, selected, text);
}

// The functions in the view capture this playlist by pointer, so the view must not be used after
// the playlist is gone. showGauge is called without a check and must not be empty.
TimeScanView Playlist::TimeScan(std::function<void(bool)> showGauge) {
    TimeScanView view;
    view.ShowGauge = [showGauge] { showGauge(true); };
    view.RowCount = [this] { return Entries.size(); };
    // The explicit return type makes this a reference into Entries rather than a copy; it holds
    // only until the list is changed.
    view.Row = [this](std::size_t i) -> const PlaylistEntry& { return Entries.at(i); };
    view.SetTime = [this](std::size_t i, const std::string& time) {
        // Going through SetField lets the Listener hear of each time that is filled in.
        SetField(static_cast<int>(i), PlaylistField::Time, time);
    };
    view.SetGauge = [this](int maximum, int progress) { SetGauge(maximum, progress); };
    view.HideGauge = [this, showGauge] {
        showGauge(false);
        ResetGauge();
    };
    return view;
}

} // namespace kelvaton

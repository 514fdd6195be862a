#pragma once
// The playlist: its rows and the rules that change them. The window only shows it (through a table
// adapter that listens to it) and asks the person; everything done to the rows is done here.
//
// The busy rule: a long operation (adding files, loading a list, the duration scan) sets the
// gauge's maximum to the rows it will process and its progress to the rows done; the list is busy
// while progress < maximum, and the list operations are then refused by their callers.
//
// Main thread only. The listener hears of every change synchronously, after it happened.

#include "playlist/PlaylistEntry.h"
#include "playlist/RowBuilder.h"
#include "playlist/SongTime.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

class PlaylistListener {
public:
    // Rows first ... first + count - 1 were appended.
    virtual void RowsAppended(int first, int count) = 0;
    // Field field of rows first ... first + count - 1 changed.
    virtual void RowsChanged(int first, int count, PlaylistField field) = 0;
    // The rows were removed, replaced or reordered as a whole.
    virtual void RowsReset() = 0;
    // The gauge's maximum or progress changed.
    virtual void BusyChanged() = 0;

protected:
    ~PlaylistListener() = default;
};

// Called after each row of a long operation; the window lets pending user-interface events run
// there. What it throws ends the operation, with the rows done so far kept and the gauge at rest.
using PlaylistProgress = std::function<void()>;

class Playlist {
public:
    // nullptr: nobody listens.
    void SetListener(PlaylistListener* listener) { Listener = listener; }

    // --- Rows ---------------------------------------------------------------------------------------
    int Count() const { return static_cast<int>(Entries.size()); }
    const std::vector<PlaylistEntry>& Rows() const { return Entries; }
    const PlaylistEntry& Row(int i) const { return Entries.at(static_cast<std::size_t>(i)); }

    void Append(PlaylistEntry entry);
    void SetField(int row, PlaylistField field, std::string text);
    void ReplaceAll(std::vector<PlaylistEntry> rows);
    void Clear();
    // Atszamoz: Number of row i becomes the 4-wide text of i + 1; LoadNumber stays.
    void Atszamoz();
    // Sorts by one field (rows that compare equal keep their order) and renumbers. Returns, for each
    // row before the sort, its index after it. std::out_of_range for a key that names no field.
    std::vector<int> SortBy(PlaylistField key);
    // The same in album order (AlbumCompare: album artist, album, disc, track, path).
    std::vector<int> SortByAlbum();
    // Removing and moving chosen rows (indexes outside the list are ignored), then renumbering as a
    // sort does. Each returns, for each row before, its index after it (-1: removed); see
    // PlaylistRows.h for where the rows go. A move that changes no row's place changes nothing.
    std::vector<int> Remove(const std::vector<int>& rows);
    std::vector<int> Move(const std::vector<int>& rows, int before);
    std::vector<int> Shift(const std::vector<int>& rows, int step);

    // --- The busy rule --------------------------------------------------------------------------------
    bool Busy() const { return GaugeValue < GaugeMax; }
    int GaugeMaximum() const { return GaugeMax; }
    int GaugeProgress() const { return GaugeValue; }
    // The progress is kept between 0 and the maximum, the maximum at 0 or above.
    void SetGauge(int maximum, int progress);
    void ResetGauge() { SetGauge(0, 0); }

    // --- Adding files ("Add file" and "Add dir") -------------------------------------------------------
    // Appends a row for each file, in order, numbered on from the rows there are; the gauge counts
    // the files and is at rest afterwards. Blocks for the tag reads.
    void AddFiles(const std::vector<std::string>& files, AddMode mode, const PlaylistProgress& progress);
    // Every MP3 file below folder, then every WAV file, each found depth-first, added as "Add dir"
    // adds them; with every format on, then the files of every other format the decoder plays, found
    // in one walk. Blocks for the search and the tag reads.
    // False, with nothing done, when folder is no folder.
    bool AddFolder(const std::string& folder, const PlaylistProgress& progress);
    // "Every format and tag": on (the default), adding takes every decodable format and fills the
    // texts the ID3v1/ID3v2.3 rules leave empty from the files' full tags (RowBuilder); off, adding
    // is exactly MP3 and WAV with those rules alone.
    void SetEveryFormatAndTag(bool on) { EveryFormat = on; }
    bool EveryFormatAndTag() const { return EveryFormat; }

    // --- Playlist files --------------------------------------------------------------------------------
    // "Load list": the file's rows replace the list once all of them have been read; when reading
    // fails the list stays as it was. The gauge's maximum is the file's whole rows, its progress the
    // rows read; at rest afterwards, also when reading fails. Throws FileError.
    void Load(const std::filesystem::path& file, const PlaylistProgress& progress);
    // "Load list" of another program's playlist: rows built from the files as AddFiles builds them,
    // numbered from 1, replace the list once all are built; the gauge as AddFiles.
    void LoadFiles(const std::vector<std::string>& files, AddMode mode, const PlaylistProgress& progress);
    // The last-list file at start-up: appends its rows without the gauge; nothing when there is no
    // such file. Throws FileError.
    void LoadLastList(const std::filesystem::path& file, const PlaylistProgress& progress);
    // Every row, replacing the file: as M3U8 when the name ends in ".m3u8" or ".m3u" (any letter
    // case), in our own layout otherwise, with the rows' details in its side file
    // (PlaylistDetails.h), which Load and LoadLastList read back. Throws FileError.
    void Save(const std::filesystem::path& file) const;

    // --- Finding ------------------------------------------------------------------------------------
    // The find box's text changed: the row to select, given the selected one (-1: none); nullopt
    // leaves the selection as it is.
    std::optional<int> Find(int selected, std::string_view text) const;
    // Page Down in the find box: the selection afterwards.
    int FindNext(int selected, std::string_view text) const;

    // --- The duration scan ------------------------------------------------------------------------------
    // What a scan over these rows needs; showGauge(true) shows the gauge (and hides what it covers),
    // showGauge(false) the reverse, after which the gauge is set at rest.
    TimeScanView TimeScan(std::function<void(bool)> showGauge);

private:
    // Renumbers rows sorted from the list's rows (row i was row from[i]), takes them, and returns
    // where each row went.
    std::vector<int> Sorted(std::vector<PlaylistEntry> rows, const std::vector<std::size_t>& from);
    // Builds a row of each file, numbered on from c0, hands it to take and calls progress; the
    // gauge counts the files and is at rest afterwards.
    void BuildRows(const std::vector<std::string>& files, AddMode mode, long long c0,
                   const std::function<void(PlaylistEntry)>& take, const PlaylistProgress& progress);

    std::vector<PlaylistEntry> Entries;
    PlaylistListener* Listener = nullptr;
    int GaugeMax = 0;
    int GaugeValue = 0;
    bool EveryFormat = true;
};

} // namespace kelvaton

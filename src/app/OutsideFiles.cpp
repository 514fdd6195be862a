#include "app/OutsideFiles.h"

#include "app/MessageTexts.h"
#include "app/Unit1.h"
#include "playlist/ForeignPlaylist.h"

#include <QTableView>
#include <filesystem>
#include <optional>

namespace kelvaton {
namespace {

struct Added {
    int First = -1;          // the first new row, -1 when none
    std::size_t Skipped = 0; // entries of playlist files that were not local files
};

Added AddOutside(TForm1& form, const std::vector<std::string>& paths) {
    if (paths.empty())
        return {};
    std::error_code ec;
    bool anyFile = false;
    for (const std::string& p : paths)
        anyFile = anyFile || !std::filesystem::is_directory(p, ec);
    Playlist& list = form.Playlist();
    if (list.Busy()) {
        form.Dialogs().Information(anyFile ? MessageText::ScanNoLoadList : MessageText::ScanNoLoadSongs);
        return {};
    }
    // Playlist files are read before anything is added: one that cannot be read changes nothing.
    Added added;
    std::vector<std::optional<ForeignEntries>> lists(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (IsForeignPlaylist(paths[i]) && !std::filesystem::is_directory(paths[i], ec)) {
            lists[i] = ReadForeignPlaylist(paths[i]);
            added.Skipped += lists[i]->Skipped;
        }
    }
    const int c0 = list.Count();
    form.ShowGauge(true);
    // Files next to each other, the songs of a playlist file among them, go in as one "Add file",
    // each folder as one "Add dir".
    std::vector<std::string> files;
    const auto addFiles = [&] {
        if (!files.empty())
            form.AppendRows(files, AddMode::File);
        files.clear();
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        if (lists[i]) {
            files.insert(files.end(), lists[i]->Paths.begin(), lists[i]->Paths.end());
        } else if (std::filesystem::is_directory(p, ec)) {
            addFiles();
            form.AppendFolder(p);
        } else {
            files.push_back(p);
        }
    }
    addFiles();
    form.SetTitleBarText(QString());
    form.ShowGauge(false);
    form.Lw->setFocus();
    if (form.SelectedRow() < 0 && list.Count() > 0)
        form.ShowItem(0);
    list.ResetGauge();
    if (list.Count() > 0)
        form.IdotPakolClick();
    added.First = list.Count() > c0 ? c0 : -1;
    return added;
}

} // namespace

int AddOutsideFiles(TForm1& form, const std::vector<std::string>& paths) {
    const Added added = AddOutside(form, paths);
    form.TellSkippedEntries(added.Skipped);
    return added.First;
}

void OpenOutsideFiles(TForm1& form, const std::vector<std::string>& paths) {
    const Added added = AddOutside(form, paths);
    if (added.First >= 0) {
        form.SetPlayIndex(added.First);
        form.btnPlayClick();
    }
    // Told once the song plays, not before.
    form.TellSkippedEntries(added.Skipped);
}

} // namespace kelvaton

// TForm1: the playlist files of other programs (M3U, M3U8, PLS, XSPF) in "Load list".

#include "app/Unit1.h"

#include "playlist/ForeignPlaylist.h"

#include <QTableView>

namespace kelvaton {

void TForm1::LoadForeignList(const std::filesystem::path& file) {
    // Read whole first: a file that cannot be read leaves the list as it was.
    const ForeignEntries entries = ReadForeignPlaylist(file);
    ShowGauge(true);
    try {
        List.LoadFiles(entries.Paths, AddMode::File, [] { ProcessPendingEvents(); });
    } catch (...) {
        ShowGauge(false);
        throw;
    }
    ShowGauge(false);
    Lw->setFocus();
    ShowItem(0);
    if (List.Count() > 0)
        IdotPakolClick();
    TellSkippedEntries(entries.Skipped);
}

void TForm1::TellSkippedEntries(std::size_t skipped) {
    if (skipped == 1)
        Options.Dialogs->Information("1 entry is not a local file and was skipped.");
    else if (skipped > 1)
        Options.Dialogs->Information(
            QString("%1 entries are not local files and were skipped.").arg(skipped));
}

} // namespace kelvaton

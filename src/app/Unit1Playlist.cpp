// TForm1: the list view, the busy rule and the playlist files.

#include "app/Unit1.h"

#include "app/BulkAppend.h"
#include "app/MessageTexts.h"
#include "playlist/PlaylistFormat.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

namespace kelvaton {
namespace {

// The dialogs of "Save list" and "Load list": they open in the program's folder.
FileDialogSettings ListDialog(const char* title, const char* filter, const std::filesystem::path& folder) {
    FileDialogSettings settings;
    settings.Title = title;
    settings.Filter = filter;
    settings.DefaultExtension = "Lst";
    settings.InitialFolder = QString::fromStdString(folder.string());
    return settings;
}

} // namespace

void TForm1::ShowGauge(bool show) {
    PBar->setVisible(show);
    const bool labels =
        !show && !(LoudnessBar && LoudnessBar->isVisible()); // "Measure loudness" shows its bar there too
    lblScopLeft->setVisible(labels);
    lblScopRight->setVisible(labels);
}

// A row outside the list is ignored, so callers need not check first: with an empty list,
// ShowItem(0) stops at 0 >= 0.
void TForm1::ShowItem(int row) {
    if (row < 0 || row >= List.Count())
        return;
    const QModelIndex index = Model->index(row, PlaylistTableModel::Column(PlaylistField::Number));
    // The index names one cell; the Rows flag widens it to the whole row, and ClearAndSelect drops
    // any earlier multiple selection.
    Lw->selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Lw->scrollTo(index);
}

void TForm1::btnClearClick() {
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoDeleteList);
        return;
    }
    if (Options.Dialogs->Confirm(MessageText::DeleteList) == Answer::Yes)
        List.Clear();
}

void TForm1::btnSaveClick() {
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoSaveList);
        return;
    }
    const QString file = Options.Dialogs->SaveFile(
        ListDialog("", "List|*.lst|M3U playlist|*.m3u8;*.m3u", Options.StateFolder));
    if (file.isEmpty())
        return;
    List.Save(file.toStdString());
}

void TForm1::btnLoadListClick() {
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoLoadList);
        return;
    }
    // The list stays as it is until a chosen file has been read whole: a cancelled dialog, or a
    // file that cannot be read, must not cost the user the list (Quit would then save it empty).
    const QString chosen = Options.Dialogs->OpenFile(
        ListDialog("Select list", "List|*.Lst|Playlists (M3U, PLS, XSPF)|*.m3u;*.m3u8;*.pls;*.xspf",
                   Options.StateFolder));
    if (chosen.isEmpty())
        return;
    if (IsForeignPlaylist(chosen.toStdString())) {
        LoadForeignList(chosen.toStdString());
        return;
    }

    ShowGauge(true);
    try {
        // The list shows the rows it had until they are replaced at the end.
        List.Load(chosen.toStdString(), [] { ProcessPendingEvents(); });
    } catch (...) {
        ShowGauge(false);
        throw;
    }
    ShowGauge(false);
    Lw->setFocus();
    ShowItem(0);
}

// Reads the file QuitSaveList writes, with neither gauge nor row selection; an exception goes to
// the caller.
void TForm1::StartLoadList() {
    BulkAppend bulk(*Model);
    List.LoadLastList(LastListFile(), [&bulk] { bulk.RowDone(); });
}

void TForm1::QuitSaveList() {
    List.Save(LastListFile());
}

} // namespace kelvaton

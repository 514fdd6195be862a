// TForm1: "Add file", "Add dir" and the duration scan.

#include "app/BulkAppend.h"
#include "app/MessageTexts.h"
#include "app/Unit1.h"

#include "platform/DecodableFormats.h"
#include "playlist/TMyThread.h"

#include <QDir>
#include <QStandardPaths>
#include <QTableView>

namespace kelvaton {
namespace {

// Lets the user append chosen files or a whole folder to the playlist, then starts a background
// scan for track durations. Both button handlers refuse while the list is busy, show a dialog,
// append through a BulkAppend over the model with the gauge visible, and finish in IdotPakolClick,
// which replaces the scan held in FTimeThread.
QString OrHome(const std::string& folder) {
    return folder.empty() ? QDir::homePath() : QString::fromStdString(folder);
}

// "Audio files" names MP3 and WAV, and with every format on, each other format the decoder plays.
QString AddFileFilter(bool everyFormat) {
    QString masks = "*.Mp3;*.Wav";
    if (everyFormat)
        for (const std::string& mask : OtherAudioMasks())
            masks += ";" + QString::fromStdString(mask);
    // Descriptions and masks alternate, split by "|"; with everyFormat false the result is "Audio
    // files (*.Mp3;*.Wav)|*.Mp3;*.Wav|All files|*.*".
    return "Audio files (" + masks + ")|" + masks + "|All files|*.*";
}

} // namespace

void TForm1::AppendRows(const std::vector<std::string>& files, AddMode mode) {
    // The callback holds bulk by reference, so it is valid only until this method returns.
    BulkAppend bulk(*Model);
    List.AddFiles(files, mode, [&bulk] { bulk.RowDone(); });
}

bool TForm1::AppendFolder(const std::string& folder) {
    BulkAppend bulk(*Model);
    return List.AddFolder(folder, [&bulk] { bulk.RowDone(); });
}

void TForm1::btnAddFileClick() {
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoLoadList);
        return;
    }
    FileDialogSettings settings;
    settings.Title = "Select file(s)";
    settings.Filter = AddFileFilter(List.EveryFormatAndTag());
    settings.DefaultExtension = "Mp3;Wav";
    settings.InitialFolder = OrHome(Options.AddFileFolder);
    const QStringList chosen = Options.Dialogs->OpenFiles(settings);
    if (chosen.isEmpty())
        return;
    std::vector<std::string> files;
    for (const QString& file : chosen)
        files.push_back(file.toStdString());

    ShowGauge(true);
    AppendRows(files, AddMode::File);
    SetTitleBarText(QString());
    ShowGauge(false);
    Lw->setFocus();
    if (SelectedRow() < 0)
        ShowItem(0);
    IdotPakolClick();
}

void TForm1::btnAddClick() {
    if (List.Busy()) {
        Options.Dialogs->Information(MessageText::ScanNoLoadSongs);
        return;
    }
    const QString proposed = Options.AddDirFolder.empty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation)
                                 : QString::fromStdString(Options.AddDirFolder);
    const QString chosen = Options.Dialogs->ChooseFolder(proposed);
    // Cancelling skips only the adding: unlike in btnAddFileClick, the selection, gauge reset and
    // scan below still run for the rows already listed.
    if (!chosen.isEmpty()) {
        repaint();
        ShowGauge(true);
        const bool added = AppendFolder(chosen.toStdString());
        ShowGauge(false);
        if (!added)
            return; // no such folder: nothing else happens
        SetTitleBarText(QString());
        Lw->setFocus();
    }
    // The count check keeps row 0 from being shown when the list is still empty, as after a
    // cancelled dialog.
    if (SelectedRow() < 0 && List.Count() > 0)
        ShowItem(0);
    List.ResetGauge();
    if (List.Count() > 0)
        IdotPakolClick();
}

void TForm1::IdotPakolClick() {
    // The previous scan is released first; if it is still finishing, that waits for it.
    FTimeThread.reset();
    // Assignment alone would build the new scan before destroying the old one, so the two would
    // overlap; hence the separate reset.
    FTimeThread = std::make_unique<TMyThread>(
        FPoster, MakeFillTimeScan(List.TimeScan([this](bool show) { ShowGauge(show); })));
}

} // namespace kelvaton

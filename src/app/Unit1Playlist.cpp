// TForm1: the list view, the busy rule and the playlist files.

#include "app/Unit1.h"

#include "app/BulkAppend.h"
#include "playlist/PlaylistFile.h"

#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QItemSelectionModel>
#include <chrono>

namespace kelvaton {
namespace {

const char* const ListFilter = "List|*.lst";
const char* const LoadFilter = "List|*.Lst";

} // namespace

bool TForm1::Busy() const {
    return GaugeValue < GaugeMax;
}

void TForm1::SetGauge(int maximum, int progress) {
    GaugeMax = std::max(0, maximum);
    GaugeValue = std::clamp(progress, 0, GaugeMax);
    PBar->setRange(0, GaugeMax);
    PBar->setValue(GaugeValue);
}

void TForm1::ResetGauge() {
    SetGauge(0, 0);
}

void TForm1::ShowGauge(bool show) {
    PBar->setVisible(show);
    lblScopLeft->setVisible(!show);
    lblScopRight->setVisible(!show);
}

void TForm1::ShowItem(int row) {
    if (row < 0 || row >= Model->Count())
        return;
    const QModelIndex index = Model->index(row, 1);
    Lw->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Lw->scrollTo(index);
}

void TForm1::Atszamoz() {
    for (int i = 0; i < Model->Count(); ++i)
        Model->SetField(i, 1, NumberText(i + 1));
}

void TForm1::btnClearClick() {
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No delete list !");
        return;
    }
    if (Options.Dialogs->Confirm("Delete list ? ") == Answer::Yes)
        Model->Clear();
}

void TForm1::btnSaveClick() {
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No save list !");
        return;
    }
    FileDialogSettings settings;
    settings.Filter = ListFilter;
    settings.DefaultExtension = "Lst";
    settings.InitialFolder = QString::fromStdString(Options.StateFolder.string());
    const QString file = Options.Dialogs->SaveFile(settings);
    if (file.isEmpty())
        return;
    WriteRows(file.toStdString(), Model->Rows());
}

void TForm1::btnLoadListClick() {
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No load list !");
        return;
    }
    // The list is emptied before the dialog opens: cancelling it leaves an empty playlist.
    Model->Clear();
    FileDialogSettings settings;
    settings.Title = "Select list";
    settings.Filter = LoadFilter;
    settings.DefaultExtension = "Lst";
    settings.InitialFolder = QString::fromStdString(Options.StateFolder.string());
    const QString chosen = Options.Dialogs->OpenFile(settings);
    if (chosen.isEmpty())
        return;
    const std::filesystem::path file = chosen.toStdString();

    const std::size_t lines = CountLines(file);
    ShowGauge(true);
    SetGauge(static_cast<int>(std::min<std::size_t>(lines / 8, INT_MAX)), 0);
    // A read error must not leave the gauge running: the list would stay busy for good.
    try {
        PlaylistReader reader(file);
        BulkAppend bulk(*Model);
        int rows = 0;
        while (!reader.AtEnd()) {
            Model->Append(reader.ReadRow());
            SetGauge(GaugeMax, ++rows);
            bulk.RowDone();
        }
    } catch (...) {
        ResetGauge();
        ShowGauge(false);
        throw;
    }
    ResetGauge();
    ShowGauge(false);
    Lw->setFocus();
    ShowItem(0);
}

void TForm1::StartLoadList() {
    const std::filesystem::path file = LastListFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return;
    PlaylistReader reader(file);
    BulkAppend bulk(*Model);
    while (!reader.AtEnd()) {
        Model->Append(reader.ReadRow());
        bulk.RowDone();
    }
}

void TForm1::QuitSaveList() {
    WriteRows(LastListFile(), Model->Rows());
}

} // namespace kelvaton

// TForm1: "Add file", "Add dir" and the duration scan.

#include "app/BulkAppend.h"
#include "app/Unit1.h"

#include "playlist/FindFiles.h"
#include "playlist/RowBuilder.h"
#include "playlist/SongTime.h"
#include "playlist/TMyThread.h"

#include <QDir>
#include <QStandardPaths>
#include <QTableView>
#include <filesystem>

namespace kelvaton {
namespace {

QString OrHome(const std::string& folder) {
    return folder.empty() ? QDir::homePath() : QString::fromStdString(folder);
}

} // namespace

void TForm1::SelectRow(int row) {
    ShowItem(row);
}

void TForm1::btnAddFileClick() {
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No load list !");
        return;
    }
    const int c0 = Model->Count();
    FileDialogSettings settings;
    settings.Title = "Select file(s)";
    settings.Filter = "Audio files (*.Mp3;*.Wav)|*.Mp3;*.Wav|All files|*.*";
    settings.DefaultExtension = "Mp3;Wav";
    settings.InitialFolder = OrHome(Options.AddFileFolder);
    const QStringList files = Options.Dialogs->OpenFiles(settings);
    if (files.isEmpty())
        return;

    ShowGauge(true);
    SetGauge(static_cast<int>(files.size()), 0);
    {
        RowBuilder builder;
        BulkAppend bulk(*Model);
        for (int i = 0; i < files.size(); ++i) {
            SetGauge(GaugeMax, i + 1);
            Model->Append(builder.Build(files[i].toStdString(), c0 + i + 1, AddMode::File));
            bulk.RowDone();
        }
    }
    SetTitleBarText(QString());
    ShowGauge(false);
    Lw->setFocus();
    if (SelectedRow() < 0)
        ShowItem(0);
    ResetGauge();
    IdotPakolClick();
}

void TForm1::btnAddClick() {
    if (Busy()) {
        Options.Dialogs->Information("Time of songs read ! No load songs !");
        return;
    }
    const QString proposed = Options.AddDirFolder.empty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::MusicLocation)
                                 : QString::fromStdString(Options.AddDirFolder);
    const QString chosen = Options.Dialogs->ChooseFolder(proposed);
    if (!chosen.isEmpty()) {
        repaint();
        const std::string folder = chosen.toStdString();
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec))
            return;
        ShowGauge(true);
        const int c0 = Model->Count();
        std::vector<std::string> files;
        FindFiles(folder, "*.Mp3", files);
        FindFiles(folder, "*.Wav", files);
        SetGauge(static_cast<int>(files.size()), 0);
        {
            RowBuilder builder;
            BulkAppend bulk(*Model);
            for (std::size_t i = 0; i < files.size(); ++i) {
                SetGauge(GaugeMax, static_cast<int>(i) + 1);
                Model->Append(builder.Build(files[i], c0 + static_cast<long long>(i) + 1, AddMode::Dir));
                bulk.RowDone();
            }
        }
        SetTitleBarText(QString());
        ShowGauge(false);
        Lw->setFocus();
    }
    if (SelectedRow() < 0 && Model->Count() > 0)
        ShowItem(0);
    ResetGauge();
    if (Model->Count() > 0)
        IdotPakolClick();
}

void TForm1::IdotPakolClick() {
    // The previous scan is released first; if it is still finishing, that waits for it.
    FTimeThread.reset();
    TimeScanView view;
    view.ShowGauge = [this] { ShowGauge(true); };
    view.RowCount = [this] { return static_cast<std::size_t>(Model->Count()); };
    view.Row = [this](std::size_t i) -> const PlaylistEntry& { return Model->Row(static_cast<int>(i)); };
    view.SetTime = [this](std::size_t i, const std::string& time) {
        Model->SetField(static_cast<int>(i), 6, time);
    };
    view.SetGauge = [this](int maximum, int progress) { SetGauge(maximum, progress); };
    view.HideGauge = [this] {
        ShowGauge(false);
        ResetGauge();
    };
    FTimeThread = std::make_unique<TMyThread>(FPoster, MakeFillTimeScan(std::move(view)));
}

} // namespace kelvaton

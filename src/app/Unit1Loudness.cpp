// TForm1: "Measure loudness" in the list's menu: the selected rows (or every row when none is
// selected) measured by EBU R128 in the background, at idle priority, with a progress bar while the
// window goes on answering; while it runs the item reads "Cancel measuring" and stops it at the next
// file. The values go to the program's own record in its cache folder (what a cancelled or closed
// scan measured too) and are used for every file whose tags have no ReplayGain values; the audio
// files are never written.

#include "app/MessageTexts.h"
#include "app/Unit1.h"
#include "playlist/AtomicFile.h" // FileError

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>

namespace kelvaton {
namespace {

constexpr const char* MeasureText = "Measure loudness";
constexpr const char* CancelText = "Cancel measuring";

} // namespace

std::filesystem::path TForm1::LoudnessFile() const {
    std::filesystem::path folder = Options.CacheFolder;
    if (folder.empty())
        folder = std::filesystem::path(
                     QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
                 "kelvaton";
    return folder / "loudness";
}

LoudnessCache& TForm1::Loudness() const {
    // Read when first needed: a run that never asks reads nothing.
    if (!FLoudness)
        FLoudness = std::make_unique<LoudnessCache>(LoudnessFile());
    return *FLoudness;
}

ReplayGainValues TForm1::MeasuredValuesOf(const std::string& path) const {
    return Loudness().ValuesOf(path);
}

void TForm1::CreateLoudnessItem() {
    MeasureLoudness1 = new QAction(MeasureText, PopupMenuUgrik);
    MeasureLoudness1->setObjectName("MeasureLoudness1");
    PopupMenuUgrik->insertAction(ReplayGain1->menuAction(), MeasureLoudness1);
    connect(MeasureLoudness1, &QAction::triggered, this,
            [this] { Guard([this] { MeasureLoudness1Click(); }); });

    // Where the playlist's gauge shows; the gauge, when both run, stands over it.
    LoudnessBar = new QProgressBar(this);
    LoudnessBar->setObjectName("LoudnessBar");
    LoudnessBar->setGeometry(PBar->geometry());
    LoudnessBar->setTextVisible(false);
    LoudnessBar->hide();
    PBar->raise();
}

void TForm1::MeasureLoudness1Click() {
    if (FLoudnessScan) {
        // "Cancel measuring": its end comes as a report of its own, with what it measured kept.
        FLoudnessScan->Cancel();
        MeasureLoudness1->setEnabled(false);
        return;
    }
    if (List.Busy())
        return; // the list is not read while its gauge runs
    if (List.Count() == 0) {
        Options.Dialogs->Information(MessageText::NotLoaded);
        return;
    }
    std::vector<int> rows = SelectedRows();
    if (rows.empty())
        for (int i = 0; i < List.Count(); ++i)
            rows.push_back(i);
    std::vector<LoudnessJob> jobs;
    for (const int row : rows) {
        const PlaylistEntry& e = List.Row(row);
        LoudnessJob job;
        // A file that is gone keeps its path: it is counted among those that cannot be measured.
        job.Key = KeyOfFile(e.Path).value_or(FileKey{e.Path, 0, 0});
        job.Album = AlbumKeyOf(e.Details.AlbumArtist, e.Artist, e.Album == UnknownAlbum ? "" : e.Album);
        job.Measured = Loudness().Find(job.Key).has_value();
        jobs.push_back(std::move(job));
    }
    LoudnessScanEvents events;
    events.Measured = [this](const FileKey& key, const ReplayGainValues& values) {
        Loudness().Store(key, values);
    };
    events.Progress = [this](int done, int total) {
        LoudnessBar->setRange(0, total);
        LoudnessBar->setValue(done);
    };
    const auto ended = [this] {
        // The scan is let go after its last report has returned, never inside it.
        QMetaObject::invokeMethod(
            this, [this] { FLoudnessScan.reset(); }, Qt::QueuedConnection);
        ShowMeasuringEnded();
        Guard([this] { Loudness().Save(); });
    };
    events.Finished = [this, ended](int, int skipped) {
        ended();
        if (skipped > 0)
            Options.Dialogs->Information(QString::fromStdString(MessageText::LoudnessSkipped(skipped)));
    };
    // Cancelled: no message; the user asked for the end, and the files not reached are not failures.
    events.Cancelled = [ended](int) { ended(); };
    FLoudnessScan = std::make_unique<LoudnessScan>(FPoster, std::move(jobs), std::move(events));
    if (FLoudnessScan->Total() == 0)
        return; // all measured already: its report comes next
    LoudnessBar->setRange(0, FLoudnessScan->Total());
    LoudnessBar->setValue(0);
    ShowLoudnessBar(true);
    MeasureLoudness1->setText(CancelText);
}

void TForm1::ShowMeasuringEnded() {
    ShowLoudnessBar(false);
    MeasureLoudness1->setText(MeasureText);
    MeasureLoudness1->setEnabled(true);
    ApplyGains(); // what plays now may have had no values until now
}

void TForm1::EndMeasuring(std::string& error) {
    if (!FLoudnessScan)
        return;
    // Stops at once, inside a long file too; only the reports not yet run are lost.
    FLoudnessScan.reset();
    ShowMeasuringEnded();
    try {
        Loudness().Save();
    } catch (const FileError& e) {
        if (error.empty())
            error = e.what();
    }
}

void TForm1::ShowLoudnessBar(bool show) {
    LoudnessBar->setVisible(show);
    const bool labels = !show && !PBar->isVisible();
    lblScopLeft->setVisible(labels);
    lblScopRight->setVisible(labels);
}

} // namespace kelvaton

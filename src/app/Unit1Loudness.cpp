// TForm1: "Measure loudness" in the list's menu: the selected rows (or every row when none is
// selected) measured by EBU R128 in the background, at idle priority, with a progress bar while the
// window goes on answering. The values go to the program's own record in its cache folder and are
// used for every file whose tags have no ReplayGain values; the audio files are never written.

#include "app/MessageTexts.h"
#include "app/Unit1.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>

namespace kelvaton {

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
    MeasureLoudness1 = new QAction("Measure loudness", PopupMenuUgrik);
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
    if (FLoudnessScan || List.Busy())
        return; // one measuring at a time; the list is not read while its gauge runs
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
    events.Finished = [this](int, int skipped) {
        // The scan is let go after this report has returned, never inside it.
        QMetaObject::invokeMethod(
            this, [this] { FLoudnessScan.reset(); }, Qt::QueuedConnection);
        ShowLoudnessBar(false);
        MeasureLoudness1->setEnabled(true);
        ApplyGains(); // what plays now may have had no values until now
        Guard([this] { Loudness().Save(); });
        if (skipped > 0)
            Options.Dialogs->Information(QString::fromStdString(MessageText::LoudnessSkipped(skipped)));
    };
    FLoudnessScan = std::make_unique<LoudnessScan>(FPoster, std::move(jobs), std::move(events));
    if (FLoudnessScan->Total() == 0)
        return; // all measured already: its report comes next
    LoudnessBar->setRange(0, FLoudnessScan->Total());
    LoudnessBar->setValue(0);
    ShowLoudnessBar(true);
    MeasureLoudness1->setEnabled(false);
}

void TForm1::ShowLoudnessBar(bool show) {
    LoudnessBar->setVisible(show);
    const bool labels = !show && !PBar->isVisible();
    lblScopLeft->setVisible(labels);
    lblScopRight->setVisible(labels);
}

} // namespace kelvaton

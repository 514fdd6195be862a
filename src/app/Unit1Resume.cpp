// TForm1: "Stop after this song" and "Resume where I left off", items of the list's menu.
//
// Resume keeps the place in "Kelvaton.Settings" (resume-row, resume-at), written at Quit. A run with
// resume on leaves "Kelvaton.Running" beside it until its Quit removes it: a run that ended any
// other way (a crash, a kill) leaves it behind, and the next start does not resume, so a file that
// crashes the player cannot crash it again at every start.

#include "app/ControlTexts.h"
#include "app/Unit1.h"

#include "audio/ALDSAudioPlayer.h"
#include "playlist/AtomicFile.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSlider>

#include <system_error>

namespace kelvaton {

void TForm1::CreateSessionMenu() {
    const OrderSettings stored = ReadOrderSettings(OrderSettingsFile());
    ResumeOn = stored.Resume;
    ResumeRow = stored.ResumeRow;
    ResumeAtMs = stored.ResumeAtMs;
    FSoundOutput = stored.SoundOutput;
    RunningMark = Options.StateFolder / "Kelvaton.Running";
    std::error_code ec;
    LastRunQuit = !std::filesystem::exists(std::filesystem::symlink_status(RunningMark, ec));
    if (ResumeOn)
        MarkRunning();

    PopupMenuUgrik->addSeparator();
    StopAfterSong1 = PopupMenuUgrik->addAction("Stop after this song");
    StopAfterSong1->setObjectName("StopAfterSong1");
    StopAfterSong1->setCheckable(true);
    Resume1 = PopupMenuUgrik->addAction("Resume where I left off");
    Resume1->setObjectName("Resume1");
    Resume1->setCheckable(true);
    Resume1->setChecked(ResumeOn);
    SoundOutput1 = PopupMenuUgrik->addMenu("Sound output");
    SoundOutput1->setObjectName("SoundOutput1");
    connect(StopAfterSong1, &QAction::triggered, this,
            [this](bool on) { Guard([this, on] { SetStopAfterSong(on); }); });
    connect(Resume1, &QAction::triggered, this, [this](bool on) { Guard([this, on] { SetResume(on); }); });
    connect(SoundOutput1, &QMenu::aboutToShow, this, [this] { Guard([this] { FollowSoundOutputs(); }); });

    Outputs = std::make_unique<SinkList>();
    Outputs->Refresh();
    if (Outputs->Reached() && !Outputs->Find(FSoundOutput))
        FSoundOutput = "Default"; // the output chosen last time is gone
    ApplySoundOutput();
    FillSoundOutputMenu();
}

void TForm1::SetStopAfterSong(bool on) {
    FTransport.SetStopAfterRow(on);
    StopAfterSong1->setChecked(on);
    OfferNextRow(); // nothing may join the row that is to be the last
}

void TForm1::SetResume(bool on) {
    const bool changed = ResumeOn != on;
    ResumeOn = on;
    Resume1->setChecked(on);
    if (!changed)
        return;
    if (on)
        MarkRunning();
    else
        EndRunning();
    SaveOrderSettings();
}

std::optional<std::pair<int, std::int64_t>> TForm1::ResumePlace() const {
    if (!ResumePending)
        return std::nullopt;
    return std::pair{ResumeRow, ResumeAtMs};
}

OrderSettings TForm1::SettingsToKeep() const {
    OrderSettings s = PlayOrderChoice();
    s.Resume = ResumeOn;
    s.CrossfadeSeconds = FCrossfadeSeconds;
    s.CrossfadeManual = FCrossfadeManual;
    s.ResumeRow = ResumeOn ? ResumeRow : -1;
    s.ResumeAtMs = ResumeAtMs;
    s.SoundOutput = FSoundOutput;
    return s;
}

void TForm1::MarkRunning() noexcept {
    // Without the mark a crash of this run would be resumed; a folder that cannot take it cannot
    // take the settings either, so nothing would be resumed anyway.
    try {
        WriteFileAtomically(RunningMark, "A run of Kelvaton that has not ended by Quit.\n");
    } catch (const std::exception&) {
    }
}

void TForm1::EndRunning() noexcept {
    std::error_code ec;
    std::filesystem::remove(RunningMark, ec);
}

void TForm1::ResumeAtStart() {
    ResumePending = false;
    if (!ResumeOn || !LastRunQuit || ResumeRow < 0 || ResumeRow >= List.Count())
        return;
    ResumePending = true;
    SetPlayIndex(ResumeRow);
    ShowItem(ResumeRow);
    // The window shows the place; the file is opened there, so the bar and both times show it. A
    // file that cannot be opened now says so when Play plays it, as any row does.
    const std::int64_t at = ResumeAtMs * 10000;
    Player->SetFileName(List.Row(ResumeRow).Path);
    try {
        Player->Seek(at);
    } catch (const std::exception&) {
        lblKezd->setText(MsToTimeText(static_cast<std::int32_t>(ResumeAtMs)));
        return;
    }
    const std::int64_t stop = Player->GetStopPosition();
    if (stop > 0) {
        TrackTime->setRange(0, 1000);
        TrackTime->setValue(static_cast<int>(std::min<std::int64_t>(at * 1000 / stop, 1000)));
    }
    UpdateTimeLabels();
}

void TForm1::StartPlayer() {
    const bool resume = ResumePending && PlayIndex() == ResumeRow;
    ResumePending = false;
    if (!resume) {
        Player->Start();
        return;
    }
    // Held while it moves to the place, so that nothing of the row's beginning is heard.
    const bool hold = !Player->Paused();
    if (hold)
        Player->SetPaused(true);
    try {
        Player->Start();
        Player->Seek(ResumeAtMs * 10000);
    } catch (...) {
        if (hold)
            Player->SetPaused(false);
        throw;
    }
    if (hold)
        Player->Resume();
}

void TForm1::RecordResumePlace() {
    if (!ResumeOn) {
        ResumeRow = -1;
        return;
    }
    if (Player->Enabled() && PlayIndex() >= 0 && PlayIndex() < List.Count()) {
        ResumeRow = PlayIndex();
        ResumeAtMs = std::max<std::int64_t>(Player->GetPosition(), 0) / 10000;
    } else if (!ResumePending) {
        // Nothing plays: nothing to resume. (A place shown at start and never played stays.)
        ResumeRow = -1;
    }
}

} // namespace kelvaton

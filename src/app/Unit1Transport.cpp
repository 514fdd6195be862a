// TForm1: Play, Pause, Stop, Loop, the 200 ms timer, seeking and the progress animation.

#include "app/ControlTexts.h"
#include "app/MessageTexts.h"
#include "app/Pictures.h"
#include "app/PlaylistTableModel.h"
#include "app/Unit1.h"

#include "audio/ALDSAudioPlayer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <algorithm>

namespace kelvaton {

void TForm1::SetPicture(QPushButton* button, const char* name) {
    button->setIcon(LoadPicture(name));
}

// The application title is the text the original showed on its taskbar button, which scrolls while a
// song plays. Linux desktops show window titles instead, and Qt appends the program's display name
// to every window title; were the scrolling text that display name, the title bar would repeat the
// song and jitter. So the display name stays "Kelvaton" (the title bar reads "Song  Time — Kelvaton")
// and the application title is kept here, and shown as the main window's icon text.
QString TForm1::AppTitle = "Kelvaton";

QString TForm1::ApplicationTitle() {
    return AppTitle;
}

void TForm1::SetApplicationTitle(const QString& title) {
    AppTitle = title;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm1*>(w))
            w->setWindowIconText(title);
}

void TForm1::btnPlayClick() {
    // The playing row stops here, unless it fades out beside the row that starts.
    if (!StartingFade && !BeginManualCrossfade())
        EndCrossfade();
    FTransport.PlayPressed(List.Rows());
    Player->Stop();
    Timer1->start();
    if (List.Count() == 0) {
        Options.Dialogs->Information(MessageText::NotLoaded);
        return;
    }
    if (PlayIndex() < 0 || PlayIndex() >= List.Count())
        return;
    const PlaylistEntry& row = List.Row(PlayIndex());
    Player->SetFileName(row.Path);
    if (!Player->Paused())
        Player->Stop();
    StartRowGain(row.Path);
    FTransport.PlayerStarting();
    const auto atEnd = [this] { return Player->GetPosition() == Player->GetStopPosition(); };
    try {
        StartPlayer();
    } catch (...) {
        // A start that throws leaves the player enabled, and silent; the error goes on to the
        // error box.
        FTransport.PlayerStartFailed(atEnd());
        MarkPlayingRow();
        throw;
    }
    FTransport.PlayerStarted(atEnd());
    ShowPlayingRow(row);
    SetPicture(btnPlay, "PlayBe");
    SetPicture(btnStop, "StopKi");
    OfferNextRow();
}

void TForm1::ShowPlayingRow(const PlaylistEntry& row) {
    // Both titles are cut like the list's cells: a damaged list's field of megabytes would otherwise
    // reach the window manager, and the application title is rotated on every progress event.
    // A title bar shows far less than that, so a cut song text loses nothing that was visible.
    const QString gap = "    ";
    const QString title = PlaylistTableModel::DisplayText(
        row.Songs + "  " + row.Time, PlaylistTableModel::DisplayBytes - static_cast<std::size_t>(gap.size()));
    SetTitleBarText(title);
    SetApplicationTitle(title + gap);
    MarkPlayingRow();
}

void TForm1::MarkPlayingRow() {
    const bool playing = Player->Enabled() && !FTransport.PlayStartFailed();
    Model->SetPlayingRow(playing ? PlayIndex() : -1);
}

void TForm1::LwDblClick() {
    if (List.Count() == 0) {
        Options.Dialogs->Information(MessageText::NotLoaded);
        return;
    }
    const int selected = SelectedRow();
    if (selected < 0)
        return;
    FTransport.SetPlayIndex(selected);
    btnPlayClick();
}

void TForm1::btnStopClick() {
    EndCrossfade();
    Player->Stop();
    FTransport.PlayerStopped();
    MarkPlayingRow();
    SetPicture(btnStop, "StopBe");
    SetPicture(btnPlay, "PlayKi");
}

void TForm1::btnPauseClick() {
    if (Player->Paused())
        Player->Resume();
    else
        Player->Pause();
    PauseCrossfade(Player->Paused());
    SetPicture(btnPause, Player->Paused() ? "PauseBe" : "PauseKi");
}

void TForm1::btnLoopClick() {
    Player->SetLoop(!Player->Loop());
    SetPicture(btnLoop, Player->Loop() ? "LoopBe" : "LoopKi");
    // At once, not at the timer's next look: a row that loops joins nothing, and the level waiting
    // for the join must not be taken up where the loop goes back to the start.
    OfferNextRow();
}

void TForm1::Gotonowplaying1Click() {
    ShowItem(PlayIndex());
}

void TForm1::Timer1Timer() {
    ReadDeviceVolume();
    if (!ErrorBoxShowing)
        CrossfadeTick();
    // One error box at a time: while it is open no other row is started, so a list of unplayable
    // files cannot stack boxes; the next tick after it closes moves on.
    if (!ErrorBoxShowing) {
        const Transport::Step step = FTransport.Following(List.Rows(), Transport::Cause::RowEnd);
        TakeStep(step);
        if (step.What == Transport::Step::Kind::GiveUp) {
            UpdateTimeLabels();
            return;
        }
    }
    OfferNextRow();
    UpdateTimeLabels();
    // Whatever moved the playing row since (its end, rows removed or moved, the list replaced).
    MarkPlayingRow();
}

void TForm1::PlayerEnded() {
    FTransport.RowEnded();
}

void TForm1::UpdateTimeLabels() {
    const auto ms = [](std::int64_t t) { return static_cast<std::int32_t>(t / 10000); };
    lblKezd->setText(MsToTimeText(ms(Player->GetPosition())));
    lblVeg->setText(MsToTimeText(ms(Player->GetStopPosition() - Player->GetPosition())));
}

void TForm1::TrackTimeUserChange() {
    const std::int64_t stop = Player->GetStopPosition();
    const std::int64_t target = static_cast<std::int64_t>(TrackTime->sliderPosition()) * (stop / 1000);
    EndCrossfade();
    Player->Seek(target);
    // A seek may open the file again, or find none to open.
    FTransport.PositionMoved(Player->GetPosition() == Player->GetStopPosition());
    UpdateTimeLabels();
}

void TForm1::SeekBy(int ms) {
    const std::int64_t stop = Player->GetStopPosition();
    if (stop <= 0)
        return; // no song open
    const std::int64_t target =
        std::clamp<std::int64_t>(Player->GetPosition() + std::int64_t{ms} * 10000, 0, stop);
    EndCrossfade();
    Player->Seek(target);
    FTransport.PositionMoved(Player->GetPosition() == Player->GetStopPosition());
    UpdateTimeLabels();
}

void TForm1::PlayPauseKey() {
    if (Player->Enabled())
        btnPauseClick();
    else
        btnPlayClick();
}

void TForm1::PlayerProgress(int startFrame, int endFrame, int currentFrame) {
    if (RotIndex == 8)
        RotIndex = 0;
    ++RotIndex;
    QString title = ApplicationTitle();
    if (!title.isEmpty())
        SetApplicationTitle(title.mid(1) + title.front());
    SettingTrackTime = true;
    TrackTime->setMaximum(endFrame);
    TrackTime->setMinimum(startFrame);
    TrackTime->setValue(currentFrame);
    SettingTrackTime = false;
    SoughtTrackTime = -1; // the song has moved on: the same place may be sought again
    QApplication::setWindowIcon(LoadIcon(QString("Rot%1").arg(RotIndex)));
}

} // namespace kelvaton

// TForm1: the list menu's "Crossfade": the next row fades in over the last seconds of the playing
// one, in the same device stream. The two players, each on a mixer input of its own, change places
// as the fade begins: the one that plays the row goes on with it, unbroken, as FadePlayer, and the
// other, now Player, starts the next row as the end of the row would. The two inputs' levels then
// follow what is left of the fade. Rows of one album join without a gap as before; a row the user
// chose starts as without a fade, unless "Crossfade on manual jumps" is on: then it fades in over
// the playing row, which fades out from where it is.

#include "app/ControlTexts.h"
#include "app/Unit1.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioPlayer.h"
#include "playlist/LoudnessScan.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace kelvaton {
namespace {

constexpr int CrossfadeSteps[] = {0, 2, 5, 10};

std::string AlbumOf(const PlaylistEntry& row) {
    return AlbumKeyOf(row.Details.AlbumArtist, row.Artist, row.Album == UnknownAlbum ? "" : row.Album);
}

} // namespace

void TForm1::CreateCrossfadeMenu() {
    Crossfade1 = new QMenu("Crossfade", PopupMenuUgrik);
    Crossfade1->setObjectName("Crossfade1");
    PopupMenuUgrik->insertMenu(ReplayGain1->menuAction(), Crossfade1);
    auto* lengths = new QActionGroup(Crossfade1);
    lengths->setExclusive(true);
    for (const int seconds : CrossfadeSteps) {
        QAction* a = Crossfade1->addAction(seconds == 0 ? QString("Off") : QString("%1 s").arg(seconds));
        a->setObjectName(QString("Crossfade%1s1").arg(seconds)); // Crossfade0s1 is "Off"
        a->setCheckable(true);
        lengths->addAction(a);
        CrossfadeItems.push_back(a);
        connect(a, &QAction::triggered, this,
                [this, seconds] { Guard([this, seconds] { SetCrossfade(seconds); }); });
    }
    Crossfade1->addSeparator();
    CrossfadeManual1 = Crossfade1->addAction("Crossfade on manual jumps");
    CrossfadeManual1->setObjectName("CrossfadeManual1");
    CrossfadeManual1->setCheckable(true);
    connect(CrossfadeManual1, &QAction::triggered, this,
            [this](bool on) { Guard([this, on] { SetCrossfadeOnManualJumps(on); }); });
    const OrderSettings stored = ReadOrderSettings(OrderSettingsFile());
    FCrossfadeSeconds = stored.CrossfadeSeconds;
    FCrossfadeManual = stored.CrossfadeManual;
    ShowCrossfadeChoice();
}

void TForm1::ShowCrossfadeChoice() {
    for (std::size_t i = 0; i < CrossfadeItems.size(); ++i)
        CrossfadeItems[i]->setChecked(CrossfadeSteps[i] == FCrossfadeSeconds);
    CrossfadeManual1->setChecked(FCrossfadeManual);
}

void TForm1::SetCrossfadeOnManualJumps(bool on) {
    const bool changed = on != FCrossfadeManual;
    FCrossfadeManual = on;
    ShowCrossfadeChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::SetCrossfade(int seconds) {
    const int length = std::clamp(seconds, 0, 10);
    const bool changed = length != FCrossfadeSeconds;
    FCrossfadeSeconds = length;
    ShowCrossfadeChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::CrossfadeTick() {
    if (Fading) {
        if (FadePlayer->Enabled() && FadePlayer->GetPosition() < FadeEnd)
            ApplyFadeLevels();
        else
            EndCrossfade();
        return;
    }
    if (FCrossfadeSeconds == 0 || !Player->Enabled() || Player->Paused() || Player->Loop() ||
        FTransport.PlayStartFailed())
        return;
    const std::int64_t length = std::int64_t{FCrossfadeSeconds} * 10'000'000;
    const std::int64_t stop = Player->GetStopPosition(), at = Player->GetPosition();
    // Begun up to a tick early, the next row silent until the fade's length is left, so that the
    // fade is not shortened by the wait for the tick. A row shorter than two fades is not faded: it
    // would be heard at full level for no time.
    const std::int64_t tick = std::int64_t{Timer1PeriodMs} * 10'000;
    if (stop <= 0 || at < length || stop - at > length + tick || stop - at <= 0)
        return;
    const std::optional<int> next = FTransport.Upcoming(List.Rows(), true);
    const int playing = PlayIndex();
    if (!next || playing < 0 || playing >= List.Count() || *next == playing)
        return;
    const std::string album = AlbumOf(List.Row(playing));
    if (!album.empty() && album == AlbumOf(List.Row(*next)))
        return; // one album plays on without a gap
    StartCrossfade();
}

void TForm1::StartCrossfade() {
    FadeOutPlayingRow(Player->GetStopPosition(), std::int64_t{FCrossfadeSeconds} * 10'000'000);
    // The next row, as the end of this one would start it.
    QScopedValueRollback starting(StartingFade, true);
    FTransport.RowEnded();
    TakeStep(FTransport.Following(List.Rows(), Transport::Cause::RowEnd));
    if (!Player->Enabled() || FTransport.PlayStartFailed())
        EndCrossfade();
}

bool TForm1::BeginManualCrossfade() {
    if (!FCrossfadeManual || FCrossfadeSeconds == 0 || !Player->Enabled() || Player->Paused() ||
        FTransport.PlayStartFailed())
        return false;
    const int row = PlayIndex();
    if (row < 0 || row >= List.Count() || List.Row(row).Path == Player->FileName())
        return false; // no row to start, or the playing one again: it starts over as without a fade
    const std::int64_t length = std::int64_t{FCrossfadeSeconds} * 10'000'000;
    const std::int64_t at = Player->GetPosition(), stop = Player->GetStopPosition();
    // Over the fade's length, or what is left of the row when that is less (a row whose length is
    // not known yet counts as long enough).
    const std::int64_t span = stop > 0 ? std::min(length, stop - at) : length;
    if (span <= 0)
        return false;
    FadeOutPlayingRow(at + span, span);
    return true;
}

void TForm1::FadeOutPlayingRow(std::int64_t fadeEnd, std::int64_t span) {
    // A fade under way gives way to this one: its row that was still rising falls from where it is.
    const double from = Fading ? 1.0 - FadeFraction() : 1.0;
    EndCrossfade(from);
    if (!FadePlayer) {
        FadePlayer = std::make_unique<TALDSAudioPlayer>(FTickPoster);
        FadePlayer->SetPumpPriority(Player->PumpPriority());
        FadePlayer->SetBuffersAhead(Player->BuffersAhead());
        FadePlayer->Graph() = Player->Graph();
        FadePlayer->OutputPin().Connect(Mix->InputPin(1 - PlayerInput));
        // The levels move in steps a listener does not hear as steps, and only while a fade runs.
        FadeTimer = new QTimer(this);
        FadeTimer->setTimerType(Qt::PreciseTimer);
        FadeTimer->setInterval(FadeStepMs);
        connect(FadeTimer, &QTimer::timeout, this, [this] { Guard([this] { CrossfadeTick(); }); });
    }
    // The row fading out joins nothing: the next row starts on the other player.
    OfferRow(false);
    // The other player takes over the window's transport as it stands; the fading row plays on to
    // the fade's end and no further.
    FadePlayer->SetPaused(Player->Paused());
    FadePlayer->SetLoop(Player->Loop());
    Player->SetLoop(false);
    std::swap(Player, FadePlayer);
    PlayerInput = 1 - PlayerInput;
    PointPlayerEvents();
    PlayerChannel().SetEnabled(FadeChannel().Enabled());
    FadeEnd = fadeEnd;
    FadeSpan = std::max<std::int64_t>(span, 1);
    FadeFrom = from;
    Fading = true;
    // Before the next row's first frame: it rises from silence.
    ApplyFadeLevels();
    FadeTimer->start();
}

double TForm1::FadeFraction() const {
    return std::clamp(
        static_cast<double>(FadeEnd - FadePlayer->GetPosition()) / static_cast<double>(FadeSpan), 0.0, 1.0);
}

void TForm1::ApplyFadeLevels() {
    const double out = FadeFraction();
    const double master = SliderCoefficient(trkMasterVol->value());
    PlayerChannel().SetCoeficient(master * (1.0 - out));
    FadeChannel().SetCoeficient(master * FadeFrom * out);
}

void TForm1::EndCrossfade(double level) {
    if (!Fading)
        return;
    Fading = false;
    FadeTimer->stop();
    // Silent while it stops (which takes a while), rather than heard at full level meanwhile.
    const double master = SliderCoefficient(trkMasterVol->value());
    FadeChannel().SetCoeficient(0.0);
    PlayerChannel().SetCoeficient(master * level);
    FadePlayer->Stop();
    FadePlayer->Close();
    FadeChannel().SetCoeficient(master);
}

void TForm1::PauseCrossfade(bool paused) {
    if (!Fading)
        return;
    if (paused)
        FadePlayer->Pause();
    else
        FadePlayer->Resume();
}

} // namespace kelvaton

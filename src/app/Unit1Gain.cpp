// TForm1: the level each row plays at, by its ReplayGain values (tagged, or measured where the
// tags have none), chosen in the list's menu "ReplayGain": the mode, the preamp, clipping
// prevention and the fallback gain of a file of no known loudness. The mixer applies the level
// before the master volume; the level of a row joined without a gap starts at its first frame, so
// two rows of one album keep one album gain.

#include "app/Unit1.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioPlayer.h"
#include "tags/FullTags.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <cmath>

namespace kelvaton {
namespace {

constexpr int PreampSteps[] = {-12, -9, -6, -3, 0, 3, 6, 9, 12};

QString PreampText(int db) {
    return db > 0 ? QString("+%1 dB").arg(db) : QString("%1 dB").arg(db);
}

} // namespace

void TForm1::CreateGainMenu() {
    // Before the order of play, which closes the menu: a group of their own above it.
    ReplayGain1 = new QMenu("ReplayGain", PopupMenuUgrik);
    ReplayGain1->setObjectName("ReplayGain1");
    const QList<QAction*> items = PopupMenuUgrik->actions();
    const qsizetype order = items.indexOf(RepeatList1);
    QAction* before = order > 0 ? items[order - 1] : nullptr; // the separator above "Repeat list"
    PopupMenuUgrik->insertMenu(before, ReplayGain1);
    PopupMenuUgrik->insertSeparator(ReplayGain1->menuAction());
    auto* modes = new QActionGroup(ReplayGain1);
    modes->setExclusive(true);
    const auto item = [](QMenu* menu, const char* name, const QString& text, QActionGroup* group) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setCheckable(true);
        if (group)
            group->addAction(a);
        return a;
    };
    GainOff1 = item(ReplayGain1, "GainOff1", "Off", modes);
    GainTrack1 = item(ReplayGain1, "GainTrack1", "Track", modes);
    GainAlbum1 = item(ReplayGain1, "GainAlbum1", "Album", modes);
    GainAutomatic1 = item(ReplayGain1, "GainAutomatic1", "Automatic", modes);
    ReplayGain1->addSeparator();
    PreventClipping1 = item(ReplayGain1, "PreventClipping1", "Prevent clipping", nullptr);
    Preamp1 = ReplayGain1->addMenu("Preamp");
    Preamp1->setObjectName("Preamp1");
    auto* steps = new QActionGroup(Preamp1);
    steps->setExclusive(true);
    for (const int db : PreampSteps) {
        const std::string name = "Preamp" + std::to_string(db + 12) + "dB1"; // Preamp0dB1 is -12 dB
        QAction* a = item(Preamp1, name.c_str(), PreampText(db), steps);
        PreampItems.push_back(a);
        connect(a, &QAction::triggered, this, [this, db] {
            Guard([this, db] {
                ReplayGainSettings s = FGain;
                s.PreampDb = db;
                SetReplayGain(s);
            });
        });
    }
    // The gain of a file with neither tags nor a measured value: none by default, so that such a
    // file plays as it is unless the user asks otherwise.
    Fallback1 = ReplayGain1->addMenu("Fallback gain");
    Fallback1->setObjectName("Fallback1");
    auto* fallbacks = new QActionGroup(Fallback1);
    fallbacks->setExclusive(true);
    FallbackNone1 = item(Fallback1, "FallbackNone1", "None", fallbacks);
    connect(FallbackNone1, &QAction::triggered, this, [this] {
        Guard([this] {
            ReplayGainSettings s = FGain;
            s.FallbackDb.reset();
            SetReplayGain(s);
        });
    });
    for (const int db : PreampSteps) {
        const std::string name = "Fallback" + std::to_string(db + 12) + "dB1"; // Fallback0dB1 is -12 dB
        QAction* a = item(Fallback1, name.c_str(), PreampText(db), fallbacks);
        FallbackItems.push_back(a);
        connect(a, &QAction::triggered, this, [this, db] {
            Guard([this, db] {
                ReplayGainSettings s = FGain;
                s.FallbackDb = db;
                SetReplayGain(s);
            });
        });
    }
    const std::pair<QAction*, ReplayGainMode> modeItems[] = {{GainOff1, ReplayGainMode::Off},
                                                             {GainTrack1, ReplayGainMode::Track},
                                                             {GainAlbum1, ReplayGainMode::Album},
                                                             {GainAutomatic1, ReplayGainMode::Automatic}};
    for (const auto& [action, mode] : modeItems) {
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            Guard([this, mode] {
                ReplayGainSettings s = FGain;
                s.Mode = mode;
                SetReplayGain(s);
            });
        });
    }
    connect(PreventClipping1, &QAction::triggered, this, [this](bool on) {
        Guard([this, on] {
            ReplayGainSettings s = FGain;
            s.PreventClipping = on;
            SetReplayGain(s);
        });
    });
    ShowGainChoice();
}

void TForm1::ShowGainChoice() {
    GainOff1->setChecked(FGain.Mode == ReplayGainMode::Off);
    GainTrack1->setChecked(FGain.Mode == ReplayGainMode::Track);
    GainAlbum1->setChecked(FGain.Mode == ReplayGainMode::Album);
    GainAutomatic1->setChecked(FGain.Mode == ReplayGainMode::Automatic);
    PreventClipping1->setChecked(FGain.PreventClipping);
    for (std::size_t i = 0; i < PreampItems.size(); ++i)
        PreampItems[i]->setChecked(std::fabs(FGain.PreampDb - PreampSteps[i]) < 0.05);
    // A value between the steps (the settings file edited by hand) ticks none of them.
    FallbackNone1->setChecked(!FGain.FallbackDb);
    for (std::size_t i = 0; i < FallbackItems.size(); ++i)
        FallbackItems[i]->setChecked(FGain.FallbackDb &&
                                     std::fabs(*FGain.FallbackDb - PreampSteps[i]) < 0.05);
}

void TForm1::SetReplayGain(const ReplayGainSettings& settings) {
    const bool changed = FGain != settings;
    FGain = settings;
    ShowGainChoice();
    if (!changed)
        return;
    ApplyGains();
    SaveOrderSettings();
}

double TForm1::GainFactorOf(const std::string& path) const {
    if (FGain.Mode == ReplayGainMode::Off || path.empty())
        return 1.0;
    return ReplayGainFactor(WithMeasured(ReadReplayGain(path), MeasuredValuesOf(path)), FGain,
                            FTransport.Shuffle());
}

void TForm1::SetLimitPeaks(bool on) {
    // One switch for both places a sample can be pushed past the range: the mixer applies the level
    // (a preamp, or clipping prevention off), the equalizer its curve.
    Eq->SetLimitPeaks(on);
    Mix->SetLimitPeaks(on);
}

void TForm1::StartRowGain(const std::string& path) {
    PlayerChannel().SetGain(GainFactorOf(path));
    // The player keeps the file it was offered to join across a new start, and the offer is not
    // made again when it names the same file: its level waits on as well.
    PlayerChannel().SetNextGain(FNextGainPath.empty() ? std::nullopt
                                                      : std::optional<double>(GainFactorOf(FNextGainPath)));
}

void TForm1::OfferRowGain(const std::string& path) {
    FNextGainPath = path;
    PlayerChannel().SetNextGain(path.empty() ? std::nullopt : std::optional<double>(GainFactorOf(path)));
}

void TForm1::JoinedRowGain() {
    // The mixer took up the joined row's level at its first frame; this only brings it up to date
    // when the choice changed while the row waited to join.
    PlayerChannel().SetGain(GainFactorOf(Player->FileName()));
}

void TForm1::ApplyGains() {
    // Heard as soon as a move of the master volume: the playing file's level, and the one waiting
    // for the join.
    if (Player->Enabled())
        PlayerChannel().SetGain(GainFactorOf(Player->FileName()));
    if (!FNextGainPath.empty())
        PlayerChannel().SetNextGain(GainFactorOf(FNextGainPath));
    if (Crossfading())
        FadeChannel().SetGain(GainFactorOf(FadePlayer->FileName()));
}

} // namespace kelvaton

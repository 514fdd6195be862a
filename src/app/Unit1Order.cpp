// TForm1: the order of play, chosen in the list's menu: after the last row the list starts again
// ("Repeat list", the default) or the player stops ("Stop at end"); "Shuffle" plays each row once
// per pass in a new random order each pass. Loop (the player repeating its file) wins over all of
// it: a looping row never ends.

#include "app/MessageTexts.h"
#include "app/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace kelvaton {

std::filesystem::path TForm1::OrderSettingsFile() const {
    return Options.StateFolder / "Kelvaton.Settings";
}

void TForm1::CreateOrderMenu() {
    const OrderSettings stored = ReadOrderSettings(OrderSettingsFile());
    FTransport.SetEnd(stored.End);
    FTransport.SetShuffle(stored.Shuffle, List.Rows(), false);
    EveryFormatAndTag = stored.EveryFormatAndTag;
    SetLimitPeaks(stored.LimitPeaks);
    FGain = ReadGainSettings(OrderSettingsFile());

    PopupMenuUgrik->addSeparator();
    auto* ends = new QActionGroup(PopupMenuUgrik);
    ends->setExclusive(true);
    const auto item = [this](const char* name, const char* text, QActionGroup* group) {
        QAction* a = PopupMenuUgrik->addAction(text);
        a->setObjectName(name);
        a->setCheckable(true);
        if (group)
            group->addAction(a);
        return a;
    };
    RepeatList1 = item("RepeatList1", "Repeat list", ends);
    StopAtEnd1 = item("StopAtEnd1", "Stop at end", ends);
    PopupMenuUgrik->addSeparator();
    Shuffle1 = item("Shuffle1", "Shuffle", nullptr);
    PopupMenuUgrik->addSeparator();
    EveryFormat1 = item("EveryFormat1", "Every format and tag", nullptr);
    ShowOrderChoice();

    connect(RepeatList1, &QAction::triggered, this,
            [this] { Guard([this] { SetListEnd(ListEnd::RepeatList); }); });
    connect(StopAtEnd1, &QAction::triggered, this,
            [this] { Guard([this] { SetListEnd(ListEnd::StopAtEnd); }); });
    connect(Shuffle1, &QAction::triggered, this, [this](bool on) { Guard([this, on] { SetShuffle(on); }); });
    connect(EveryFormat1, &QAction::triggered, this,
            [this](bool on) { Guard([this, on] { SetEveryFormatAndTag(on); }); });
}

void TForm1::ShowOrderChoice() {
    RepeatList1->setChecked(FTransport.End() == ListEnd::RepeatList);
    StopAtEnd1->setChecked(FTransport.End() == ListEnd::StopAtEnd);
    Shuffle1->setChecked(FTransport.Shuffle());
    EveryFormat1->setChecked(EveryFormatAndTag);
    List.SetEveryFormatAndTag(EveryFormatAndTag);
}

void TForm1::SetEveryFormatAndTag(bool on) {
    const bool changed = EveryFormatAndTag != on;
    EveryFormatAndTag = on;
    ShowOrderChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::SetListEnd(ListEnd end) {
    const bool changed = FTransport.End() != end;
    FTransport.SetEnd(end);
    ShowOrderChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::SetShuffle(bool on) {
    const bool changed = FTransport.Shuffle() != on;
    FTransport.SetShuffle(on, List.Rows(), Player->Enabled());
    ShowOrderChoice();
    if (changed) {
        ApplyGains(); // Automatic: the album's level in order, the track's shuffled
        SaveOrderSettings();
    }
}

void TForm1::SaveOrderSettings() noexcept {
    // The choice holds for this run whatever happens here; Quit writes it again, where the other
    // state files went.
    try {
        WriteOrderSettings(OrderSettingsFile(), SettingsToKeep(), FGain);
    } catch (const std::exception&) {
    }
}

void TForm1::TakeStep(const Transport::Step& step) {
    StopAfterSong1->setChecked(FTransport.StopAfterRow()); // once: a stop after the song clears it
    switch (step.What) {
    case Transport::Step::Kind::None:
        return;
    case Transport::Step::Kind::Play:
        btnPlayClick();
        return;
    case Transport::Step::Kind::Stop:
        btnStopClick();
        return;
    case Transport::Step::Kind::GiveUp:
        btnStopClick();
        Options.Dialogs->Information(MessageText::NonePlayable);
        return;
    }
}

void TForm1::NextClick() {
    TakeStep(FTransport.Following(List.Rows(), Transport::Cause::Next));
}

void TForm1::PrevClick() {
    TakeStep(FTransport.Following(List.Rows(), Transport::Cause::Previous));
}

} // namespace kelvaton

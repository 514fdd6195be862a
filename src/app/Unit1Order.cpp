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
    OrderChoice = ReadOrderSettings(OrderSettingsFile());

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
    RepeatList1->setChecked(OrderChoice.End == ListEnd::RepeatList);
    StopAtEnd1->setChecked(OrderChoice.End == ListEnd::StopAtEnd);
    Shuffle1->setChecked(OrderChoice.Shuffle);
    EveryFormat1->setChecked(OrderChoice.EveryFormatAndTag);
    List.SetEveryFormatAndTag(OrderChoice.EveryFormatAndTag);
}

void TForm1::SetEveryFormatAndTag(bool on) {
    const bool changed = OrderChoice.EveryFormatAndTag != on;
    OrderChoice.EveryFormatAndTag = on;
    ShowOrderChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::SetListEnd(ListEnd end) {
    const bool changed = OrderChoice.End != end;
    OrderChoice.End = end;
    ShowOrderChoice();
    if (changed)
        SaveOrderSettings();
}

void TForm1::SetShuffle(bool on) {
    const bool changed = OrderChoice.Shuffle != on;
    OrderChoice.Shuffle = on;
    ShowOrderChoice();
    if (!changed)
        return;
    if (on) {
        // The rest of the list in a random order: the pass begins with the row that plays.
        Pass.NewPass();
        if (Player->Enabled())
            Pass.Started(List.Rows(), PlayIndex);
    }
    SaveOrderSettings();
}

void TForm1::SaveOrderSettings() noexcept {
    // The choice holds for this run whatever happens here; Quit writes it again, where the other
    // state files went.
    try {
        WriteOrderSettings(OrderSettingsFile(), OrderChoice);
    } catch (const std::exception&) {
    }
}

void TForm1::OrderPlayStarting() {
    PlayerResting = false;
    // Every row that starts counts, in whichever order it came: the pass and the history for
    // Previous then hold what was really heard.
    if (PlayIndex >= 0 && PlayIndex < List.Count())
        Pass.Started(List.Rows(), PlayIndex);
}

void TForm1::StopAtListEnd(int current) {
    btnStopClick();
    PlayIndex = current;
}

bool TForm1::StopWhenEveryRowFailed() {
    if (FailedStarts == 0 || FailedStarts < List.Count())
        return false;
    FailedStarts = 0;
    btnStopClick();
    Options.Dialogs->Information(MessageText::NonePlayable);
    return true;
}

void TForm1::PlayFollowing() {
    if (const std::optional<int> next = Pass.Next(List.Rows())) {
        PlayIndex = *next;
        btnPlayClick();
        return;
    }
    // Every row was heard in this pass.
    const std::optional<int> first = Pass.StartPass(List.Rows(), PlayIndex);
    if (!first)
        return;
    if (OrderChoice.End == ListEnd::StopAtEnd) {
        StopAtListEnd(*first);
        return;
    }
    PlayIndex = *first;
    btnPlayClick();
}

bool TForm1::AdvanceInOrder() {
    // After the last row the player rests, until Play, whatever is chosen meanwhile.
    if (PlayerResting)
        return true;
    const bool ended = Player->GetPosition() == Player->GetStopPosition();
    if (ended)
        FollowRemovedPlayingRow(); // a removed playing row: its follower comes next
    if (!OrderChoice.Shuffle) {
        // The rows' own order, as the timer always went: only the step after the last row differs.
        if (OrderChoice.End == ListEnd::StopAtEnd && ended && PlayIndex >= List.Count() - 1) {
            StopAtListEnd(0);
            return true;
        }
        return false;
    }
    if (ended)
        PlayFollowing();
    return true;
}

bool TForm1::PlayNeighbourInOrder(int step) {
    if (List.Count() == 0)
        return false; // Play's own answer: "Not loaded songs !"
    if (OrderChoice.Shuffle) {
        if (step > 0) {
            PlayFollowing();
        } else if (const std::optional<int> back = Pass.Back(List.Rows())) {
            PlayIndex = *back;
            btnPlayClick();
        }
        return true;
    }
    if (step > 0 && OrderChoice.End == ListEnd::StopAtEnd && PlayIndex >= List.Count() - 1) {
        StopAtListEnd(0);
        return true;
    }
    return false;
}

bool TForm1::CanGoBackInOrder() const {
    return !OrderChoice.Shuffle || Pass.CanGoBack(List.Rows());
}

} // namespace kelvaton

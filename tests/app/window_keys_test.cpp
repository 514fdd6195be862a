// The window's keys and the list's, pressed as a person presses them and heard at the private sound
// server: the next and previous row, the media keys, Home and End, seeking by 5 s, Ctrl+F.

#include "PersonFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace kelvaton::test {
namespace {

class KeysTest : public PersonTest {};

TEST_F(KeysTest, CtrlRightAndCtrlLeftAreHeardAsTheNextAndThePreviousRow) {
    AddTone("a.wav", 20, 500);
    AddTone("b.wav", 20, 1500);
    AddTone("c.wav", 20, 3000);
    MonitorRecorder& rec = MonitorRecorder::Shared();
    std::size_t from = rec.FrameCount();
    Play(0);
    ASSERT_TRUE(Hears(rec, 500, from));
    // From the list, from a slider and from a button: the keys belong to the window.
    struct Case {
        QWidget* Focus;
        Qt::Key Key;
        int Row;
        double Frequency;
    };
    const Case cases[] = {
        {Form->Lw, Qt::Key_Right, 1, 1500},
        {Form->trkMasterVol, Qt::Key_Right, 2, 3000},
        {Form->btnPlay, Qt::Key_Left, 1, 1500},
        {Form->Lw, Qt::Key_Left, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Frequency);
        c.Focus->setFocus();
        from = rec.FrameCount();
        PressKey(c.Focus, c.Key, Qt::ControlModifier);
        EXPECT_EQ(Form->PlayIndex(), c.Row);
        EXPECT_TRUE(Hears(rec, c.Frequency, from));
    }
}

TEST_F(KeysTest, MediaKeysPlayPauseStopAndStep) {
    AddTone("a.wav", 20, 500);
    AddTone("b.wav", 20, 1500);
    struct Case {
        Qt::Key Key;
        bool Enabled;
        bool Paused;
        int Row;
    };
    const Case cases[] = {
        {Qt::Key_MediaTogglePlayPause, true, false, 0}, // stopped: plays
        {Qt::Key_MediaTogglePlayPause, true, true, 0},  // playing: pauses
        {Qt::Key_MediaPlay, true, false, 0},            // paused: resumes
        {Qt::Key_MediaPause, true, true, 0},
        {Qt::Key_MediaPause, true, true, 0}, // stays paused
        {Qt::Key_MediaPlay, true, false, 0},
        {Qt::Key_MediaNext, true, false, 1},
        {Qt::Key_MediaPrevious, true, false, 0},
        {Qt::Key_MediaStop, false, false, 0},
    };
    Form->Lw->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
        PressKey(Form->Lw, c.Key);
        EXPECT_EQ(Form->Player->Enabled(), c.Enabled);
        EXPECT_EQ(Form->Player->Paused(), c.Paused);
        EXPECT_EQ(Form->PlayIndex(), c.Row);
    }
}

TEST_F(KeysTest, HomeAndEndSelectTheFirstAndTheLastRowAndCtrlFOpensFind) {
    for (int i = 1; i <= 200; ++i)
        Form->Playlist().Append(Row(i));
    Form->ShowItem(57);
    Form->Lw->setFocus();
    PressKey(Form->Lw, Qt::Key_End);
    EXPECT_EQ(Form->SelectedRows(), std::vector<int>{199});
    EXPECT_TRUE(
        Form->Lw->visualRect(Form->Lw->model()->index(199, 5)).intersects(Form->Lw->viewport()->rect()))
        << "the last row is scrolled into view";
    PressKey(Form->Lw, Qt::Key_Home);
    EXPECT_EQ(Form->SelectedRows(), std::vector<int>{0});
    EXPECT_FALSE(Form->KeresEdit->isVisible());
    PressKey(Form->Lw, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Form->KeresEdit->isVisible());
    EXPECT_TRUE(Form->KeresEdit->hasFocus());
}

TEST_F(KeysTest, LeftAndRightSeekFiveSecondsInThePlayingSong) {
    AddTone("a.wav", 30, 500);
    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() > 0; }));
    Form->Lw->setFocus();
    const auto seconds = [&] { return static_cast<double>(Form->Player->GetPosition()) / 1e7; };
    // Each step measured from where the song was just before the key; the song moves on meanwhile.
    struct Case {
        Qt::Key Key;
        double Step;
    };
    const Case cases[] = {{Qt::Key_Right, 5}, {Qt::Key_Right, 5}, {Qt::Key_Left, -5}};
    for (const Case& c : cases) {
        const double before = seconds();
        PressKey(Form->Lw, c.Key);
        const double after = seconds();
        EXPECT_GE(after - before, c.Step - 0.05);
        EXPECT_LE(after - before, c.Step + 0.5);
    }
    // Left near the start goes to the start, not before it.
    PressKey(Form->Lw, Qt::Key_Left);
    PressKey(Form->Lw, Qt::Key_Left);
    EXPECT_LT(seconds(), 0.5);
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_TRUE(Form->Player->Enabled());
}

} // namespace
} // namespace kelvaton::test

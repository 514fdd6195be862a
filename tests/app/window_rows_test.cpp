// Several rows at a time, through the real window: selecting them with Ctrl+click and Shift+click,
// removing them (Delete, "Remove"), moving them (Ctrl+Up / Ctrl+Down, dragging within the list), the
// renumbering, the order of play when the playing row goes, and the list's Enter and Space keys; the
// sound is heard at the private sound server's sink.

#include "WindowFixture.h"
#include "app/ListRowsInput.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <memory>

namespace kelvaton::test {
namespace {

constexpr int SongsColumn = 5;

class RowsTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
        Form->trkMasterVol->setValue(-100); // full: the tones are heard clearly
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
    // Rows a, b, c ... whose Path is the letter (no sound).
    void Letters(const std::string& letters) {
        for (char c : letters) {
            PlaylistEntry e = Row(Form->Playlist().Count() + 1, std::string(1, c));
            e.Path = std::string(1, c);
            Form->Playlist().Append(e);
        }
    }
    // A row for a sine WAV; its Path ends in the name.
    void AddSong(const std::string& name, double seconds, double frequency) {
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
    }
    std::string Order() const {
        std::string s;
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            s += e.Path.size() == 1 ? e.Path : e.Artist.substr(0, 1);
        return s;
    }
    std::string Selected() const {
        std::string s;
        for (int row : Form->SelectedRows())
            s += Order()[static_cast<std::size_t>(row)];
        return s;
    }
    char Current() const {
        const int row = Form->SelectedRow();
        return row < 0 ? '-' : Order()[static_cast<std::size_t>(row)];
    }
    QPoint RowCentre(int row) const {
        return Form->Lw->visualRect(Form->Lw->model()->index(row, SongsColumn)).center();
    }
    // A left click on a row, with the keys held that are given: press and release, as the mouse
    // sends them.
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint at = RowCentre(row);
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
        QWidget* area = Form->Lw->viewport();
        QMouseEvent event(type, QPointF(at), QPointF(area->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, modifiers);
        QApplication::sendEvent(area, &event);
    }
    // A key pressed and released on the list (or on the widget given), as the keyboard sends it.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
        QWidget* target = to ? to : Form->Lw;
        target->setFocus();
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }
    // Drags data onto the rows area at a point and drops it there; true when the list took it.
    bool DropAt(const QMimeData& data, QPoint at) {
        QWidget* area = Form->Lw->viewport();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        QCoreApplication::processEvents(); // the move runs once the drop has ended
        return drop.isAccepted();
    }
    // What the list's view hands to a drag of its selected rows.
    std::unique_ptr<QMimeData> DragOfSelection() const {
        return std::unique_ptr<QMimeData>(
            Form->Lw->model()->mimeData(Form->Lw->selectionModel()->selectedIndexes()));
    }
    std::vector<std::string> Numbers() const {
        std::vector<std::string> out;
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            out.push_back(e.Number);
        return out;
    }
    static std::vector<std::string> NumbersUpTo(int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i)
            out.push_back(NumberText(i));
        return out;
    }
    // The loudest of the tone in five 100 ms stretches after the given settling time: a moment of
    // dropout on a busy machine does not count, and silence must hold in every stretch.
    static double Level(double frequency, std::chrono::milliseconds settle = std::chrono::milliseconds(500)) {
        MonitorRecorder& rec = MonitorRecorder::Shared();
        WaitUntil([] { return false; }, settle);
        const std::size_t from = rec.FrameCount();
        EXPECT_TRUE(rec.WaitFrames(from + 22050));
        const auto frames = rec.Since(from);
        double loudest = 0;
        for (std::size_t at = 0; at + 4410 <= 22050; at += 4410)
            loudest = std::max(loudest, ToneAmplitude(frames, 0, frequency, 44100, at, at + 4410));
        return loudest;
    }
    static constexpr double Heard = 0.3;    // a full-scale tone of amplitude 0.5 reads about 0.5
    static constexpr double Silent = 0.001; // nothing of the tone
};

TEST_F(RowsTest, CtrlClickAndShiftClickSelectSeveralRowsTheLastClickedIsCurrent) {
    struct Step {
        int Row;
        Qt::KeyboardModifiers Keys;
    };
    struct Case {
        const char* What;
        std::vector<Step> Clicks;
        std::string Selected;
        char Current;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"one click", {{1, none}}, "b", 'b'},
        {"shift-click a range", {{1, none}, {3, shift}}, "bcd", 'd'},
        {"shift-click upwards", {{4, none}, {2, shift}}, "cde", 'c'},
        {"ctrl-click adds", {{1, none}, {3, ctrl}}, "bd", 'd'},
        {"range and one more", {{1, none}, {3, shift}, {5, ctrl}}, "bcdf", 'f'},
        {"ctrl-click again unselects", {{1, none}, {3, ctrl}, {3, ctrl}}, "b", 'b'},
        {"a plain click on a selected row keeps only it", {{1, none}, {3, shift}, {2, none}}, "c", 'c'},
    };
    Letters("abcdef");
    for (const Case& c : cases) {
        Form->Lw->selectionModel()->clear();
        for (const Step& s : c.Clicks)
            Click(s.Row, s.Keys);
        EXPECT_EQ(Selected(), c.Selected) << c.What;
        EXPECT_EQ(Current(), c.Current) << c.What;
    }
}

// The row last clicked is the one Enter plays, Find searches from and the last state keeps.
TEST_F(RowsTest, TheCurrentRowIsTheSelectedRowOfEveryOtherOperation) {
    Letters("abcdef");
    Click(4);
    Click(1, Qt::ControlModifier);
    ASSERT_EQ(Form->SelectedRow(), 1);
    Form->KeresEdit->setText("");
    Form->btnFindClick();
    Form->KeresEdit->setText("c"); // the first match at or after the current row
    EXPECT_EQ(Current(), 'c');
    Click(5);
    Click(2, Qt::ControlModifier);
    Form->SortBy(PlaylistField::Path); // already in order: the rows stay, and so does the selection
    EXPECT_EQ(Selected(), "cf");
    EXPECT_EQ(Current(), 'c');
}

TEST_F(RowsTest, DeleteRemovesTheSelectedRowsRenumbersAndTheSongPlaysOn) {
    AddSong("a.wav", 30, 600);
    AddSong("b.wav", 30, 800);
    AddSong("c.wav", 30, 1000);
    AddSong("d.wav", 30, 1200);
    AddSong("e.wav", 30, 1500);
    Click(4);
    Key(Qt::Key_Return); // plays e
    ASSERT_EQ(Form->PlayIndex(), 4);
    ASSERT_GT(Level(1500), Heard);

    Click(1);
    Click(3, Qt::ControlModifier);
    Key(Qt::Key_Delete);

    EXPECT_EQ(Order(), "ace");
    EXPECT_EQ(Numbers(), NumbersUpTo(3)) << "renumbered as a sort renumbers";
    EXPECT_EQ(Form->Playlist().Row(2).LoadNumber, NumberText(5)) << "the order of adding is kept";
    EXPECT_EQ(Form->PlayIndex(), 2) << "PlayIndex follows the playing row";
    EXPECT_EQ(Selected(), "c") << "the row now at the first removed place";
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_TRUE(Form->Player->Enabled());
    EXPECT_GT(Level(1500, std::chrono::milliseconds(200)), Heard) << "the song plays on";
    Form->btnStop->click();
}

TEST_F(RowsTest, RemoveInTheMenuStandsAfterGotoNowPlayingAndRemovesAsDeleteDoes) {
    const QList<QAction*> items = Form->PopupMenuUgrik->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Goto now playing");
    EXPECT_EQ(items[1], Form->Remove1);
    EXPECT_EQ(Form->Remove1->text(), "Remove");

    Letters("abcde");
    struct Case {
        const char* What;
        std::vector<int> Clicks; // the first plain, the others Ctrl+click
        std::string After, Current;
    };
    const Case cases[] = {
        {"the last rows: the new last row is current", {3, 4}, "abc", "c"},
        {"the first row", {0}, "bc", "b"},
        {"all of them", {0, 1}, "", ""},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.Clicks.size(); ++i)
            Click(c.Clicks[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        Form->Remove1->trigger();
        EXPECT_EQ(Order(), c.After) << c.What;
        EXPECT_EQ(Selected(), c.Current) << c.What;
        EXPECT_EQ(Numbers(), NumbersUpTo(static_cast<int>(c.After.size()))) << c.What;
    }
    Form->Remove1->trigger(); // nothing selected, nothing to say
    EXPECT_TRUE(Dialogs.Messages.empty());
}

// The removed playing row plays to its end; then the row that followed it plays (the first row
// after the last).
TEST_F(RowsTest, RemovingThePlayingRowPlaysTheRowThatFollowedItNext) {
    struct Case {
        const char* What;
        int Playing;
        std::vector<int> Removed;
        char Next;
    };
    const Case cases[] = {
        {"a row in the middle", 2, {2}, 'd'},
        {"with the rows around it", 2, {1, 2, 3}, 'e'},
        {"the first row", 0, {0}, 'b'},
        {"the last row: the first follows", 4, {4}, 'a'},
    };
    for (const Case& c : cases) {
        Form->Timer1->stop();
        Open();
        Form->show();
        for (char name : std::string("abcde"))
            AddSong(std::string(1, name) + ".wav", 0.8, 1000);
        Click(c.Playing);
        Key(Qt::Key_Return);
        const std::string playing = Form->Player->FileName();
        for (std::size_t i = 0; i < c.Removed.size(); ++i)
            Click(c.Removed[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        Key(Qt::Key_Delete);
        ASSERT_EQ(Form->Playlist().Count(), 5 - static_cast<int>(c.Removed.size())) << c.What;
        EXPECT_EQ(Form->Player->FileName(), playing) << c.What << ": it plays on";

        const std::string next = (Folder / (std::string(1, c.Next) + ".wav")).string();
        // The window moves to the row on its next tick after the player's file changed.
        ASSERT_TRUE(WaitUntil([&] {
            return Form->Player->FileName() == next && Form->PlayIndex() < Form->Playlist().Count() &&
                   Form->Playlist().Row(Form->PlayIndex()).Path == next;
        })) << c.What;
    }
}

TEST_F(RowsTest, CtrlUpAndCtrlDownMoveTheSelectedRowsAndPlayIndexFollows) {
    struct Case {
        const char* What;
        std::vector<int> Clicks; // the first plain, the others Ctrl+click
        int Key;
        std::string After, Selected;
        char Current;
    };
    const Case cases[] = {
        {"one row down", {1}, Qt::Key_Down, "acbdef", "b", 'b'},
        {"one row up", {1}, Qt::Key_Up, "bacdef", "b", 'b'},
        {"two apart up", {4, 1}, Qt::Key_Up, "bacedf", "be", 'b'},
        {"at the top it stays", {0}, Qt::Key_Up, "abcdef", "a", 'a'},
        {"at the bottom the packed rows stay, the others move", {5, 2}, Qt::Key_Down, "abdcef", "cf", 'c'},
    };
    for (const Case& c : cases) {
        Open();
        Form->show();
        Letters("abcdef");
        Form->SetPlayIndex(3); // d
        for (std::size_t i = 0; i < c.Clicks.size(); ++i)
            Click(c.Clicks[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        Key(c.Key, Qt::ControlModifier);
        EXPECT_EQ(Order(), c.After) << c.What;
        EXPECT_EQ(Selected(), c.Selected) << c.What;
        EXPECT_EQ(Current(), c.Current) << c.What;
        EXPECT_EQ(Numbers(), NumbersUpTo(6)) << c.What;
        EXPECT_EQ(Form->Playlist().Row(Form->PlayIndex()).Path, "d") << c.What;
    }
}

TEST_F(RowsTest, ARowMovedWithCtrlDownKeepsItsPlaceAfterSaveAndLoad) {
    Letters("abcd");
    Click(1);
    Key(Qt::Key_Down, Qt::ControlModifier);
    Key(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(Order(), "acdb");
    const auto file = Folder / "moved.lst";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
    Form->btnSave->click();
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
    Form->btnLoadList->click();
    EXPECT_EQ(Order(), "acdb");
    EXPECT_EQ(Numbers(), NumbersUpTo(4));
    EXPECT_EQ(Form->Playlist().Row(3).LoadNumber, NumberText(2));
}

TEST_F(RowsTest, DraggingSelectedRowsMovesThemWhereTheyAreDropped) {
    Letters("abcdef");
    Click(0);
    Click(2, Qt::ControlModifier);
    // Pressing on a selected row and moving past the drag distance starts a drag of the selection:
    // it stays selected (without dragging, the move would select a new range from the pressed row).
    // The offscreen platform ends a drag at once; on a desktop the moves after it belong to the drag.
    const QPoint from = RowCentre(2);
    const QPoint past = from + QPoint(0, QApplication::startDragDistance() + 2);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::NoModifier);
    Mouse(QEvent::MouseMove, from + QPoint(0, 3), Qt::LeftButton, Qt::NoModifier);
    Mouse(QEvent::MouseMove, past, Qt::LeftButton, Qt::NoModifier);
    Mouse(QEvent::MouseButtonRelease, past, Qt::NoButton, Qt::NoModifier);
    ASSERT_EQ(Selected(), "ac");

    struct Case {
        const char* What;
        int Row;    // over this row, -1: the blank space below the rows
        bool Upper; // in its upper half (before it) or lower half (after it)
        std::string After;
    };
    const Case cases[] = {
        {"after e", 4, false, "bdeacf"},
        {"before d", 3, true, "bacdef"},
        {"at the end", -1, false, "bdefac"},
    };
    for (const Case& c : cases) {
        Open();
        Form->show();
        Letters("abcdef");
        Click(0);
        Click(2, Qt::ControlModifier);
        const std::unique_ptr<QMimeData> drag = DragOfSelection();
        ASSERT_TRUE(drag);
        const QRect rect =
            c.Row >= 0 ? Form->Lw->visualRect(Form->Lw->model()->index(c.Row, SongsColumn)) : QRect();
        const QPoint at = c.Row >= 0 ? QPoint(rect.center().x(), c.Upper ? rect.top() + 2 : rect.bottom() - 2)
                                     : QPoint(20, Form->Lw->viewport()->height() - 4);
        ASSERT_TRUE(DropAt(*drag, at)) << c.What;
        EXPECT_EQ(Order(), c.After) << c.What;
        EXPECT_EQ(Selected(), "ac") << c.What;
        EXPECT_EQ(Numbers(), NumbersUpTo(6)) << c.What;
    }

    // Rows dragged from another player's list are not taken for rows of this one.
    WindowOptions o;
    o.Dialogs = &Dialogs;
    o.StateFolder = Folder.path();
    o.CompletionMs = 0;
    o.OutputDevice = "None";
    TForm1 other(std::move(o));
    other.Playlist().Append(Row(1));
    const std::unique_ptr<QMimeData> foreign(RowsDragData(other.Playlist(), {0}));
    const std::string before = Order();
    EXPECT_FALSE(DropAt(*foreign, RowCentre(1)));
    EXPECT_EQ(Order(), before);
}

TEST_F(RowsTest, WhileTheListIsBusyRemoveAndMoveRefuseWithTheBusyText) {
    Letters("abcd");
    Click(1);
    Click(2, Qt::ControlModifier);
    const std::unique_ptr<QMimeData> drag = DragOfSelection();
    Form->Playlist().SetGauge(5, 2);
    struct Case {
        const char* What;
        std::function<void()> Do;
        const char* Text;
    };
    const Case cases[] = {
        {"Delete", [&] { Key(Qt::Key_Delete); }, "Time of songs read ! No delete list !"},
        {"Remove", [&] { Form->Remove1->trigger(); }, "Time of songs read ! No delete list !"},
        {"Ctrl+Up", [&] { Key(Qt::Key_Up, Qt::ControlModifier); }, "Time of songs read ! No sort !"},
        {"Ctrl+Down", [&] { Key(Qt::Key_Down, Qt::ControlModifier); }, "Time of songs read ! No sort !"},
        {"drag", [&] { DropAt(*drag, RowCentre(3)); }, "Time of songs read ! No sort !"},
    };
    for (const Case& c : cases) {
        Dialogs.Messages.clear();
        c.Do();
        EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{c.Text}) << c.What;
        EXPECT_EQ(Order(), "abcd") << c.What;
        EXPECT_EQ(Selected(), "bc") << c.What;
    }
}

TEST_F(RowsTest, EnterPlaysTheSelectedRowAsADoubleClickDoes) {
    for (const Qt::KeyboardModifiers keys :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
        const int key = keys == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return;
        Form->Timer1->stop();
        Open();
        Form->show();
        Form->trkMasterVol->setValue(-100);
        AddSong("a.wav", 30, 600);
        AddSong("b.wav", 30, 1500);
        AddSong("c.wav", 30, 1000);
        Click(0);
        Click(1, Qt::ShiftModifier); // a and b selected, b current
        Key(key, keys);
        EXPECT_EQ(Form->PlayIndex(), 1) << key;
        EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string()) << key;
        EXPECT_GT(Level(1500), Heard) << key;
    }
    Form->Playlist().Clear();
    Key(Qt::Key_Return);
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"Not loaded songs !"});
}

TEST_F(RowsTest, SpacePausesAndResumesAndWhileStoppedPlaysTheCurrentRow) {
    AddSong("a.wav", 30, 1000);
    AddSong("b.wav", 30, 1500);
    Click(0);
    Key(Qt::Key_Space); // stopped: plays the current row
    EXPECT_EQ(Form->Player->FileName(), (Folder / "a.wav").string());
    EXPECT_GT(Level(1000), Heard);

    Key(Qt::Key_Space);
    EXPECT_TRUE(Form->Player->Paused());
    EXPECT_LT(Level(1000, std::chrono::milliseconds(300)), Silent) << "paused";
    Key(Qt::Key_Space);
    EXPECT_FALSE(Form->Player->Paused());
    EXPECT_GT(Level(1000, std::chrono::milliseconds(300)), Heard) << "resumed";

    Form->btnStop->click();
    Click(1);
    Key(Qt::Key_Space);
    EXPECT_EQ(Form->PlayIndex(), 1);
    EXPECT_GT(Level(1500), Heard);
    Form->btnStop->click();
}

// The find box keeps its own keys: what is typed there goes into it, never to the list.
TEST_F(RowsTest, TheFindBoxKeepsItsOwnKeys) {
    Letters("abc");
    Click(1);
    Form->btnFindClick();
    ASSERT_TRUE(Form->KeresEdit->isVisible());
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Delete), int(Qt::Key_Return)})
        Key(key, Qt::NoModifier, Form->KeresEdit);
    EXPECT_EQ(Order(), "abc");
    EXPECT_EQ(Form->Player->FileName(), "");
    EXPECT_TRUE(Dialogs.Messages.empty());
    Key(Qt::Key_PageDown, Qt::NoModifier, Form->KeresEdit);
    EXPECT_TRUE(Form->KeresEdit->isVisible());
    Key(Qt::Key_Escape, Qt::NoModifier, Form->KeresEdit);
    EXPECT_FALSE(Form->KeresEdit->isVisible());
}

} // namespace
} // namespace kelvaton::test

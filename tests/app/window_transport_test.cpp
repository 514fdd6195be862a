// Play, Stop, Pause, Loop, the timer's advance and seeking, on real short files through the real
// chain and the private sound server.

#include "WindowFixture.h"
#include "app/ControlTexts.h"
#include "app/Pictures.h"
#include "platform/SoundTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTimer>

namespace kelvaton::test {
namespace {

// Plays short generated sound files through the real player and watches how the play index,
// pictures, titles, position bar and error boxes follow. A test adds rows, starts one by a
// double-click or the Play button, and then lets the event loop run, because Timer1 and the
// player's progress events do the rest. What they bring about is waited for with a time limit and
// not checked at once. The timer is stopped before the window goes, so no further row is started.
// The application title belongs to the whole process, so tests that set it put it back.
class TransportTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
    }
    void TearDown() override {
        // There is no window when opening it failed in SetUp.
        if (Form)
            Form->Timer1->stop();
    }
    // Adds a row for a sine WAV of the given length.
    void AddSong(const std::string& name, double seconds, double frequency = 1000) {
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        // A fixed text and not the file's real length, so that titles can be compared with a known
        // string.
        e.Time = " 0:00.30";
        Form->Playlist().Append(e);
    }
    // Adds a row whose file is never written, so starting it fails in the player while the list
    // itself accepts it.
    void AddMissing(const std::string& name) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Gone");
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
    }
    void DoubleClick(int row) {
        // Selecting comes first, because the double-click handler plays the selected row.
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); }); // as a double-click on the list runs it
    }
    // A left double-click at a point of the list's rows area, event by event as the mouse sends it:
    // press, release, double-click, release.
    void MouseDoubleClick(QPoint at) {
        // In a Qt item view the mouse events go to the viewport, not to the view itself.
        QWidget* area = Form->Lw->viewport();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The buttons still held after the event: on a release the left button is already up,
            // on a press it is down.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, QPointF(at), QPointF(area->mapToGlobal(at)), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(area, &event);
        }
    }
    // The condition is never true, so this lets the whole time pass while events are handled. A
    // plain sleep would hold up the timer too.
    void Ticks(std::chrono::milliseconds d) {
        WaitUntil([] { return false; }, d);
    }
};

TEST_F(TransportTest, DoubleClickPlaysTheSelectedRowAndSetsTheTitles) {
    AddSong("a.wav", 2);
    AddSong("b.wav", 2);
    DoubleClick(1);
    EXPECT_EQ(Form->PlayIndex(), 1);
    EXPECT_TRUE(Form->Player->Enabled());
    EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string());
    // The song text, two blanks and the time: the third blank seen here is the first character of
    // " 0:00.30".
    EXPECT_EQ(Form->TitleBarText().toStdString(), "b.wav - Song   0:00.30");
    // Four more blanks part the end from the beginning when the text turns. It is read before the
    // event loop runs again, as each progress event moves it on by one character.
    EXPECT_EQ(TForm1::ApplicationTitle().toStdString(), "b.wav - Song   0:00.30    ");
    EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayBe");
    EXPECT_EQ(PictureName(Form->btnStop->icon()), "StopKi");
    EXPECT_TRUE(Form->Timer1->isActive());
    // Progress events animate the icon index and set the bar's range.
    ASSERT_TRUE(WaitUntil([&] { return Form->RotIndex >= 2; }));
    EXPECT_EQ(Form->TrackTime->maximum(), 1000);
    EXPECT_GT(Form->TrackTime->value(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Form->lblKezd->text().isEmpty(); }));
    EXPECT_EQ(Form->lblVeg->text().size(), 7) << Form->lblVeg->text().toStdString();
}

TEST_F(TransportTest, TheNextRowFollowsAndTheFirstAfterTheLast) {
    AddSong("a.wav", 0.3);
    AddSong("b.wav", 0.3);
    AddSong("c.wav", 0.3);
    // Starting in the middle shows both steps in one run: from 1 to 2, then from the last row
    // round to 0.
    DoubleClick(1);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 0; }));
    EXPECT_EQ(Form->Player->FileName(), (Folder / "a.wav").string());
}

TEST_F(TransportTest, LoopRepeatsTheRowAndPlayIndexStays) {
    AddSong("a.wav", 0.3);
    AddSong("b.wav", 0.3);
    Form->btnLoop->click();
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopBe");
    DoubleClick(0);
    // Five times the song's length, so without the loop the next row would long have started.
    Ticks(std::chrono::milliseconds(1500));
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_TRUE(Form->Player->Enabled()) << "a looping player never stops by itself";
    Form->btnLoop->click();
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopKi");
    // Switching the loop off does not cut the song; it plays to its end and then the list goes on
    // as usual.
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }));
}

TEST_F(TransportTest, StopKeepsThePositionSoNothingAdvances) {
    AddSong("a.wav", 3);
    AddSong("b.wav", 1);
    DoubleClick(0);
    Ticks(std::chrono::milliseconds(400));
    Form->btnStop->click();
    EXPECT_EQ(PictureName(Form->btnStop->icon()), "StopBe");
    EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayKi");
    // Moving on depends on the position having reached the end. Stop leaves it short of the end,
    // so the ticks that follow start no other row.
    EXPECT_LT(Form->Player->GetPosition(), Form->Player->GetStopPosition());
    Ticks(std::chrono::milliseconds(800));
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_FALSE(Form->Player->Enabled());
}

TEST_F(TransportTest, PauseAndResumeShowTheirPicture) {
    AddSong("a.wav", 3);
    DoubleClick(0);
    Form->btnPause->click();
    EXPECT_TRUE(Form->Player->Paused());
    EXPECT_EQ(PictureName(Form->btnPause->icon()), "PauseBe");
    const auto at = Form->Player->GetPosition();
    Ticks(std::chrono::milliseconds(400));
    // Exact equality is possible because a paused player does not move at all; a small tolerance
    // would hide a slow drift.
    EXPECT_EQ(Form->Player->GetPosition(), at);
    Form->btnPause->click();
    EXPECT_FALSE(Form->Player->Paused());
    EXPECT_EQ(PictureName(Form->btnPause->icon()), "PauseKi");
}

TEST_F(TransportTest, PlayWhilePausedOpensTheNewRowButStaysPaused) {
    AddSong("a.wav", 3);
    AddSong("b.wav", 3);
    DoubleClick(0);
    Form->btnPause->click();
    DoubleClick(1);
    EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string());
    EXPECT_TRUE(Form->Player->Paused());
    const auto at = Form->Player->GetPosition();
    // Positions count 10000 to the millisecond, so the limit is 10 ms, far less than the old row's
    // position could grow to if it were carried on.
    EXPECT_LT(at, 100000) << "the new row starts from its beginning";
    Ticks(std::chrono::milliseconds(300));
    EXPECT_EQ(Form->Player->GetPosition(), at);
}

TEST_F(TransportTest, AnUnplayableRowIsReportedOnceAndSkippedAfterItsBox) {
    AddMissing("gone.wav");
    AddMissing("gone2.wav");
    AddSong("b.wav", 2);
    int indexWhileOpen = -1;
    int errorsWhileOpen = 0;
    // Runs while the error box counts as open, inside the start of the row that failed. The values
    // are stored here and compared after DoubleClick has returned.
    Dialogs.OnError = [&] {
        // The message is already recorded when this runs, so a count above 1 means a later box;
        // that one closes at once.
        if (Dialogs.TextsOf("error").size() > 1)
            return;
        // The box stays open for a while; the timer keeps ticking but starts no other row.
        Ticks(std::chrono::milliseconds(700));
        indexWhileOpen = Form->PlayIndex();
        errorsWhileOpen = static_cast<int>(Dialogs.TextsOf("error").size());
    };
    DoubleClick(0);
    EXPECT_EQ(indexWhileOpen, 0);
    EXPECT_EQ(errorsWhileOpen, 1);
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_FALSE(errors.empty());
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // beginning and leaves the reason at the end free.
    EXPECT_EQ(errors[0].rfind("Can't open file : " + (Folder / "gone.wav").string() + " . - ", 0), 0u)
        << errors[0];
    EXPECT_EQ(Form->TitleBarText(), "") << "the titles keep their state after a failed start";
    // Both missing rows are passed by the timer, one after the other: from 0 to 1, then to 2.
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 2; }));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 2u) << "each unplayable row once";
}

TEST_F(TransportTest, PlayOnAnEmptyListEnablesTheTimerAndSaysSo) {
    Form->btnPlay->click();
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"Not loaded songs !"});
    // Play switches the timer on even though there is nothing to start.
    EXPECT_TRUE(Form->Timer1->isActive());
    Form->Guard([&] { Form->LwDblClick(); });
    EXPECT_EQ(Dialogs.TextsOf("information").size(), 2u);
}

// A double-click anywhere in the list area: over a row it plays that row; on the blank space below
// the rows it plays the selected row, or nothing when none is selected; on an empty list it says so.
TEST_F(TransportTest, DoubleClickAnywhereInTheListArea) {
    // One round of the test: how the list is filled, where the pointer goes and what should come
    // of it.
    struct Case {
        const char* What;
        int Rows;
        int Selected; // -1: none
        int At;       // the row under the pointer, -1: the blank space below the rows
        int Played;   // the row that plays, -1: none
        bool SaysNotLoaded;
    };
    const Case cases[] = {
        {"empty list", 0, -1, -1, -1, true},
        {"blank space, row selected", 3, 1, -1, 1, false},
        {"blank space, nothing selected", 3, -1, -1, -1, false},
        {"over a row", 3, 0, 2, 2, false},
    };
    for (const Case& c : cases) {
        // The window of the round before is about to be replaced; its timer must not start a row
        // meanwhile.
        Form->Timer1->stop();
        Dialogs.Messages.clear();
        Open();
        Form->show();
        for (int i = 0; i < c.Rows; ++i)
            AddSong(std::string(1, static_cast<char>('a' + i)) + ".wav", 2);
        if (c.Selected >= 0)
            Form->ShowItem(c.Selected);
        const QRect area = Form->Lw->viewport()->rect();
        // Column 5 is the wide Songs column. A hidden column has no width, so its centre would be
        // no useful place to click.
        const QPoint at = c.At >= 0 ? Form->Lw->visualRect(Form->Lw->model()->index(c.At, 5)).center()
                                    : QPoint(area.center().x(), area.bottom() - 4);
        // Makes sure the point is where the case says, since a changed row height could put a row
        // under the blank space. An index outside the rows gives -1.
        ASSERT_EQ(Form->Lw->indexAt(at).row(), c.At) << c.What;

        MouseDoubleClick(at);

        EXPECT_EQ(Dialogs.TextsOf("information"), c.SaysNotLoaded
                                                      ? std::vector<std::string>{"Not loaded songs !"}
                                                      : std::vector<std::string>{})
            << c.What;
        EXPECT_TRUE(Dialogs.TextsOf("error").empty()) << c.What;
        if (c.Played >= 0) {
            EXPECT_EQ(Form->PlayIndex(), c.Played) << c.What;
            EXPECT_EQ(Form->Player->FileName(), Form->Playlist().Row(c.Played).Path) << c.What;
            EXPECT_TRUE(Form->Player->Enabled()) << c.What;
        } else {
            // The window is new in each round, so an empty file name means that nothing was opened
            // in it.
            EXPECT_EQ(Form->Player->FileName(), "") << c.What;
            EXPECT_FALSE(Form->Timer1->isActive()) << c.What << ": Play never ran";
        }
    }
}

// The title bar shows the playing row's text; with only blanks to show it shows the program's name
// alone, never "  — Kelvaton".
TEST_F(TransportTest, TheTitleBarShowsTheProgramNameWhenTheSongTextIsBlank) {
    struct Case {
        std::string Songs, Time;
        QString Title;
    };
    // The song text and time are joined by two blanks before the test for blankness. "x" with no
    // time therefore keeps both blanks and gives "x  ", while a blank song and the placeholder
    // give the program's name.
    const Case cases[] = {
        {"b.wav - Song", " 0:00.30", "b.wav - Song   0:00.30"},
        {"", "", "Kelvaton"},
        {" ", TimePlaceholder, "Kelvaton"},
        {"x", "", "x  "},
    };
    AddSong("a.wav", 2);
    for (const Case& c : cases) {
        Form->Playlist().SetField(0, PlaylistField::Songs, c.Songs);
        Form->Playlist().SetField(0, PlaylistField::Time, c.Time);
        DoubleClick(0);
        EXPECT_EQ(Form->windowTitle(), c.Title) << "'" << c.Songs << "'";
        // This text stays as joined even when the window title falls back to the name.
        EXPECT_EQ(Form->TitleBarText().toStdString(), c.Songs + "  " + c.Time);
    }
}

// A damaged list's 10 MB song text reaches neither title whole: both are cut like the list's cells,
// at a whole character, also while progress turns the application title.
TEST_F(TransportTest, AHugeSongTextGivesTitlesOfAtMostFourKilobytes) {
    AddSong("a.wav", 2);
    std::string huge = "x"; // one byte first, so the cut falls inside a two-byte character
    // After the one leading byte, 2047 characters of two bytes reach 4095. A cut at 4096 would
    // take half of the next character, so the text must end one byte earlier.
    while (huge.size() < 10'000'000)
        huge += "\xC5\x91"; // ő
    Form->Playlist().SetField(0, PlaylistField::Songs, huge);
    DoubleClick(0);
    // Waits for some progress events, so that the application title has already been turned when
    // it is measured.
    ASSERT_TRUE(WaitUntil([&] { return Form->RotIndex >= 3; }));
    for (const QString& title :
         {Form->windowTitle(), Form->TitleBarText(), TForm1::ApplicationTitle(), Form->windowIconText()}) {
        const QByteArray bytes = title.toUtf8();
        EXPECT_LE(bytes.size(), 4096);
        // The lower limit shows that the text was shortened and not simply left out.
        EXPECT_GT(bytes.size(), 4000);
        EXPECT_FALSE(title.contains(QChar::ReplacementCharacter)) << "cut inside a character";
    }
    const QByteArray shown = Form->TitleBarText().toUtf8();
    EXPECT_EQ(huge.compare(0, static_cast<std::size_t>(shown.size()), shown.constData()), 0)
        << "the title bar shows the text's beginning";
    TForm1::SetApplicationTitle("Kelvaton");
}

TEST_F(TransportTest, SeekingToTheEndOfTheBarLandsOnAWholeThousandth) {
    AddSong("a.wav", 2.3);
    DoubleClick(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->TrackTime->maximum() == 1000; }));
    // Paused, so that the position read below is the one the bar has set.
    Form->btnPause->click();
    const std::int64_t s = Form->Player->GetStopPosition();
    // The same slider action as the End key, so the seek takes the path of a user's move.
    Form->TrackTime->triggerAction(QAbstractSlider::SliderToMaximum);
    // The bar has 1000 steps, each a whole number of position units. An end at 23000417 gives
    // steps of 23000 and a last place of 23000000, and the remaining 417 are not reached.
    EXPECT_EQ(Form->Player->GetPosition(), s - s % 1000);
    EXPECT_EQ(Form->lblKezd->text(), MsToTimeText(static_cast<std::int32_t>((s - s % 1000) / 10000)));
}

TEST_F(TransportTest, GotoNowPlayingShowsThePlayingRow) {
    AddSong("a.wav", 1);
    AddSong("b.wav", 1);
    // Sets the index without starting the player; the menu item goes by the index alone.
    Form->SetPlayIndex(1);
    Form->ShowItem(0);
    Form->Gotonowplaying1->trigger();
    EXPECT_EQ(Form->SelectedRow(), 1);
}

TEST_F(TransportTest, ProgressTurnsTheTaskbarTextAndTheIcon) {
    TForm1::SetApplicationTitle("abc");
    // The last of the eight icons, so the next step must go back to 1 and not on to 9.
    Form->RotIndex = 8;
    // Called directly, so exactly one step is made: "abc" gives its first letter to the end and
    // becomes "bca".
    Form->PlayerProgress(0, 1000, 250);
    EXPECT_EQ(TForm1::ApplicationTitle(), "bca");
    EXPECT_EQ(Form->RotIndex, 1);
    // The bar starts with the range 0 to 0 and Qt holds a value within the range, so 250 shows up
    // because the range is set before the value.
    EXPECT_EQ(Form->TrackTime->value(), 250);
    EXPECT_EQ(PictureName(QApplication::windowIcon()), "Rot1");
    TForm1::SetApplicationTitle("Kelvaton");
}

} // namespace
} // namespace kelvaton::test

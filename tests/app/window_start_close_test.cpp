// Start-up and shutdown of the main window, and its fixed layout.

#include "WindowFixture.h"
#include "app/Pictures.h"
#include "app/StatePaths.h"
#include "app/Unit3.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <chrono>

namespace kelvaton::test {
namespace {

// Checks how the main window looks when it opens and what it leaves on disk when it closes. Open
// builds the window on the test's own folder, and CloseWindow asks the quit question, which
// Dialogs answers from its prepared list, before the playlist is written. A restart is played by
// calling Open again on the same folder, so the second window reads what the first one wrote. The
// layout tests hold exact pixels, ranges and captions, so a wanted change of design has to be
// entered here as well. Pictures, number texts and the choice of the state folder are tested
// without a window.
TEST_F(WindowTest, OpensWithCreationSettingsWhenNoStateFilesExist) {
    TForm1& f = Open();
    EXPECT_EQ(f.size(), QSize(534, 291));
    // Equal smallest and largest sizes are what fix the window's size; the maximize button is left
    // out separately.
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.windowTitle(), "Kelvaton") << "nothing plays: the program's name alone";
    // TitleBarText holds the song's text alone, so it is empty while the window title falls back
    // to the program's name.
    EXPECT_EQ(f.TitleBarText(), "");
    EXPECT_EQ(f.Playlist().Count(), 0);
    EXPECT_FALSE(f.Timer1->isActive());
    // The interval is set at creation, although the timer does not run until Play starts it.
    EXPECT_EQ(f.Timer1->interval(), 200);
    EXPECT_EQ(f.PlayIndex(), 0);
    EXPECT_EQ(f.SortKey, 0);
    EXPECT_FALSE(f.PBar->isVisible());
    // Asks isHidden because isVisible is also false for any child of a window that has not been
    // shown.
    EXPECT_TRUE(f.KeresEdit->isHidden());
    EXPECT_TRUE(Dialogs.Messages.empty());
}

// Name is the Qt object name by which the control is looked up, so renaming an object breaks the
// lookup even when nothing moves.
struct ControlPlace {
    const char* Name;
    QRect Geometry;
};

TEST_F(WindowTest, ControlsSitAtTheirPlaces) {
    TForm1& f = Open();
    // Each rectangle is x, y, width and height in pixels, relative to the control's parent. The
    // top buttons are 62 wide with gaps of 2, so they step by 64: 6, 70, 134. Of the ten equalizer
    // sliders the two ends are listed, 24 apart per slider: 8 + 9 * 24 = 224. The find box lies
    // over the top of the list, and the scopes are numbered clockwise from the top left.
    const ControlPlace places[] = {
        {"btnAddFile", {6, 6, 62, 20}},
        {"btnAdd", {70, 6, 62, 20}},
        {"btnSort", {134, 6, 62, 20}},
        {"btnFind", {198, 6, 62, 20}},
        {"btnLoadList", {262, 6, 62, 20}},
        {"btnSave", {326, 6, 62, 20}},
        {"btnClear", {390, 6, 62, 20}},
        {"btnQuit", {454, 6, 62, 20}},
        {"lblKezd", {10, 27, 42, 13}},
        {"TrackTime", {52, 23, 418, 15}},
        {"lblVeg", {470, 27, 42, 13}},
        {"Lw", {8, 39, 517, 145}},
        {"KeresEdit", {136, 39, 249, 20}},
        {"PBar", {278, 188, 187, 9}},
        {"Eq0", {8, 197, 15, 80}},
        {"Eq9", {224, 197, 15, 80}},
        {"lbl3", {80, 186, 18, 13}},
        {"trkMasterVol", {248, 197, 15, 80}},
        {"BalVU", {270, 202, 6, 66}},
        {"JobbVU", {469, 202, 6, 66}},
        {"BalPPM", {492, 202, 6, 66}},
        {"JobbPPM", {516, 202, 6, 66}},
        {"SLScope1", {280, 202, 89, 31}},
        {"SLScope2", {376, 202, 89, 31}},
        {"SLScope4", {280, 236, 89, 31}},
        {"SLScope3", {376, 236, 89, 31}},
        {"btnEqOnOff", {280, 271, 20, 20}},
        {"btnResetEq", {303, 271, 20, 20}},
        {"btnSoundOnOff", {326, 271, 20, 20}},
        {"btnVolLock", {349, 271, 20, 20}},
        {"btnPlay", {376, 271, 20, 20}},
        {"btnPause", {399, 271, 20, 20}},
        {"btnStop", {422, 271, 20, 20}},
        {"btnLoop", {445, 271, 20, 20}},
        {"trkBalVol", {474, 197, 15, 80}},
        {"trkJobbVol", {498, 197, 15, 80}},
    };
    for (const auto& p : places) {
        QWidget* w = f.findChild<QWidget*>(p.Name);
        // Stops before the geometry is read through a null pointer, and names the missing control.
        ASSERT_NE(w, nullptr) << p.Name;
        EXPECT_EQ(w->geometry(), p.Geometry) << p.Name;
    }
}

TEST_F(WindowTest, SlidersLabelsAndPicturesStartAsCreated) {
    TForm1& f = Open();
    const char* bands[] = {"30", "60", "180", "400", "600", "1K", "2K", "4K", "6K", "8K"};
    for (int i = 0; i < 10; ++i) {
        // The equalizer and master volume sliders hold negative values and their labels show them
        // without the sign: -100 reads "100", and -10 on the master volume reads "10%".
        EXPECT_EQ(f.EqSliders[i]->minimum(), -400);
        EXPECT_EQ(f.EqSliders[i]->maximum(), 0);
        EXPECT_EQ(f.EqSliders[i]->value(), -100);
        EXPECT_EQ(f.lbl[i]->text(), "100");
        EXPECT_EQ(f.lblEq[i]->text(), bands[i]);
    }
    EXPECT_EQ(f.trkMasterVol->value(), -10);
    EXPECT_EQ(f.trkMasterVol->minimum(), -100);
    EXPECT_EQ(f.lblMasterVol->text(), "10%");
    EXPECT_EQ(f.trkBalVol->minimum(), -255);
    EXPECT_EQ(f.TrackTime->minimum(), 0);
    // The bar has an empty range until the first progress event of a playing song gives it one.
    EXPECT_EQ(f.TrackTime->maximum(), 0);
    // These are the pictures of a window at rest: Play shows PlayKi and Stop shows StopBe, and the
    // two change over when a song starts.
    const std::pair<QPushButton*, const char*> pictures[] = {
        {f.btnPlay, "PlayKi"},    {f.btnStop, "StopBe"},    {f.btnPause, "PauseKi"},
        {f.btnLoop, "LoopKi"},    {f.btnEqOnOff, "EqKi"},   {f.btnSoundOnOff, "SoundBe"},
        {f.btnVolLock, "LockKi"}, {f.btnResetEq, "EqValt"},
    };
    for (const auto& [button, name] : pictures)
        EXPECT_EQ(PictureName(button->icon()), name) << button->objectName().toStdString();
    QStringList items;
    // Collects the captions in menu order, so a moved item fails the test as a missing one does.
    for (QAction* a : f.PopupMenuRendez->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Artist", "Title", "Read", "Time", "File name", "Album"}))
        << "the five sorts by one field, then the album order";
}

TEST(Pictures, EveryNamedPictureAndIconExistsAt16By16) {
    const char* names[] = {"PlayBe", "PlayKi", "StopBe", "StopKi", "PauseBe", "PauseKi",
                           "LoopBe", "LoopKi", "EqBe",   "EqKi",   "SoundBe", "SoundKi",
                           "LockBe", "LockKi", "EqAlap", "EqValt"};
    for (const char* n : names) {
        QIcon icon = LoadPicture(n);
        ASSERT_FALSE(icon.isNull()) << n;
        // For an icon without sizes, value(0) gives an invalid size, which fails the comparison
        // and does not read past the list's end.
        EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 16)) << n;
        EXPECT_EQ(PictureName(icon), n);
    }
    // The same eight steps that RotIndex runs through while a song plays, counted from 1.
    for (int i = 1; i <= 8; ++i) {
        const QIcon icon = LoadIcon(QString("Rot%1").arg(i));
        EXPECT_FALSE(icon.isNull()) << i;
        // The icon turns at every progress step: each load hands out the one picture decoded before.
        EXPECT_EQ(LoadIcon(QString("Rot%1").arg(i)).cacheKey(), icon.cacheKey()) << i;
    }
    // An unknown name gives a null icon and no error, so callers can test for it with isNull.
    EXPECT_TRUE(LoadPicture("NoSuchPicture").isNull());
}

TEST_F(WindowTest, ListViewColumns) {
    TForm1& f = Open();
    const char* captions[] = {"Filenév", "No.",   "Előadó", "Cím",
                              "Album",   "Songs", "Time",   "Betöltés sorszáma"};
    // A width of 0 hides a column while its field stays in the model for sorting and playing. The
    // visible No., Songs and Time take 40 + 405 + 50 = 495 of the list's 517 pixels.
    const int widths[] = {0, 40, 0, 0, 0, 405, 50, 0};
    QHeaderView* h = f.Lw->horizontalHeader();
    // The header takes no clicks; the order is changed through the sort menu.
    EXPECT_FALSE(h->sectionsClickable());
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(f.Lw->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(captions[c]));
        EXPECT_EQ(h->sectionSize(c), widths[c]) << c;
    }
    EXPECT_EQ(h->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_EQ(h->sectionResizeMode(5), QHeaderView::Fixed);
    // The alignment is asked of a cell, and an empty list has no cell to ask.
    f.Playlist().Append(Row(7));
    EXPECT_EQ(f.Lw->model()->data(f.Lw->model()->index(0, 1), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignCenter));
    // Tests the one bit, because a vertical alignment may be combined with it; the number column
    // above must match exactly.
    EXPECT_TRUE(f.Lw->model()->data(f.Lw->model()->index(0, 6), Qt::TextAlignmentRole).toInt() &
                Qt::AlignRight);
    EXPECT_EQ(f.Lw->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(f.Lw->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST(NumberText, WidthFourWithLeadingBlanks) {
    // Padding makes text order agree with number order up to 9999, as a blank sorts before a
    // digit. Longer numbers are kept whole, so "10000" sorts before "9999".
    const std::pair<long long, const char*> cases[] = {{7, "   7"},    {42, "  42"},     {999, " 999"},
                                                       {1234, "1234"}, {10000, "10000"}, {12345, "12345"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(NumberText(n), text);
}

TEST_F(WindowTest, QuitAnsweredNoKeepsTheWindowAndWritesNothing) {
    Open();
    Form->Playlist().Append(Row(1));
    Dialogs.Answers = {Answer::No};
    EXPECT_FALSE(CloseWindow());
    EXPECT_EQ(Dialogs.TextsOf("confirm"), std::vector<std::string>{"Quit ?"});
    // The question comes before any writing, so No leaves the folder without a list file.
    EXPECT_FALSE(std::filesystem::exists(Folder / "Kelvaton.List"));
    EXPECT_EQ(Form->Playlist().Count(), 1);
}

TEST_F(WindowTest, QuitAnsweredYesOrDismissedWritesTheListAndCloses) {
    // A question box closed without an answer counts as Yes.
    for (Answer a : {Answer::Yes, Answer::Dismissed}) {
        Open();
        Form->Playlist().Append(Row(1));
        Dialogs.Answers = {a};
        EXPECT_TRUE(CloseWindow());
        EXPECT_TRUE(std::filesystem::exists(Folder / "Kelvaton.List"));
        // Without this the second round would find the first round's file, load its row and pass
        // even if nothing were written.
        std::filesystem::remove(Folder / "Kelvaton.List");
    }
}

TEST_F(WindowTest, QuitButtonAsksTheSameQuestion) {
    Open();
    // The window has to be on screen, or the visibility checks below would say nothing about
    // closing.
    Form->show();
    Dialogs.Answers = {Answer::No};
    Form->btnQuit->click();
    EXPECT_EQ(Dialogs.TextsOf("confirm"), std::vector<std::string>{"Quit ?"});
    EXPECT_TRUE(Form->isVisible());
    Dialogs.Answers = {Answer::Yes};
    Form->btnQuit->click();
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(WindowTest, PlaylistSurvivesARestart) {
    Open();
    // The blanks at the start of the artist and the end of the title must come back unchanged; a
    // reader that trimmed fields would fail here.
    for (int i = 1; i <= 3; ++i)
        Form->Playlist().Append(Row(i, " lead", "tail "));
    ASSERT_TRUE(CloseWindow());
    // A copy, because the next Open puts a new window in place of the one that owns these rows.
    std::vector<PlaylistEntry> before = Form->Playlist().Rows();
    Open();
    EXPECT_EQ(Form->Playlist().Rows(), before);
    EXPECT_EQ(Form->SelectedRow(), -1) << "start-up selects no row";
}

TEST_F(WindowTest, UnreadableListAtStartUpIsShownAndTheWindowStillOpens) {
    std::filesystem::create_directory(Folder / "Kelvaton.List"); // a folder where the file should be
    Open();
    // Checked first, since the next line reads the first message.
    ASSERT_EQ(Dialogs.TextsOf("error").size(), 1u);
    EXPECT_NE(Dialogs.TextsOf("error")[0].find("Kelvaton.List"), std::string::npos);
    EXPECT_EQ(Form->Playlist().Count(), 0);
}

// A state file that cannot be written (and no data folder to take it) is shown once; it does not
// keep the window open, or the program could not be closed at all.
TEST_F(WindowTest, StateFileThatCannotBeWrittenIsShownOnceAndTheWindowCloses) {
    Open();
    // Made after Open, so that reading at start-up succeeds and the one error counted below comes
    // from writing.
    std::filesystem::create_directory(Folder / "Kelvaton.List");
    std::filesystem::create_directory(Folder / "Kelvaton.List" / "x"); // cannot be replaced by a file
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 1u);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(WindowTest, CompletionWindowShowsForItsTimeAndIsGoneAfterStartUp) {
    // The options are filled in by hand because this window needs a completion form and a time of
    // its own.
    WindowOptions o;
    o.Dialogs = &Dialogs;
    o.StateFolder = Folder.path();
    o.CompletionMs = 120;
    auto done = std::make_unique<TForm3>();
    // Taken before the move, which leaves done empty. A QPointer turns null when its object is
    // destroyed, so it can show later that the form is gone.
    QPointer<TForm3> watch = done.get();
    o.CompletionForm = std::move(done);
    const auto t0 = std::chrono::steady_clock::now();
    Form = std::make_unique<TForm1>(std::move(o));
    // The constructor itself waits until the time has passed. There is no upper limit, as a slow
    // machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(120));
    EXPECT_TRUE(watch.isNull());
}

TEST(StateFolder, UnwritableProgramFolderFallsBackToTheDataFolder) {
    TempDir d;
    EXPECT_EQ(ChooseStateFolder(d.path(), d / "data"), d.path());
    // The first folder does not exist, so nothing can be written there. The data folder does not
    // exist either and is made by this call, which the next check relies on.
    EXPECT_EQ(ChooseStateFolder(d / "missing", d / "data"), d / "data");
    EXPECT_TRUE(std::filesystem::is_directory(d / "data"));
}

// A program folder the user can write (root's /usr/bin) is still no place for state when the
// program was installed there: the install rules put its desktop entry under the prefix's share.
TEST(StateFolder, InstalledProgramKeepsItsStateInTheDataFolder) {
    struct Case {
        const char* entry; // file made under the prefix; empty for none
        bool installed;
    };
    // The name and the place must both fit: another program's entry in the right folder does not
    // count, nor does the right name one folder too high.
    const Case cases[] = {
        {"share/applications/kelvaton.desktop", true},
        {"", false},
        {"share/applications/other.desktop", false},
        {"share/kelvaton.desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A new folder for each case, so that an entry made for one is not found by the next.
        TempDir d;
        const std::filesystem::path bin = d / "prefix/bin";
        std::filesystem::create_directories(bin);
        if (*c.entry) {
            const std::filesystem::path entry = d / "prefix" / c.entry;
            std::filesystem::create_directories(entry.parent_path());
            WriteFileBytes(entry, "[Desktop Entry]\n");
        }
        EXPECT_EQ(IsInstalledProgramFolder(bin), c.installed);
        // The bin folder can be written to in all four cases, so the desktop entry alone decides
        // between the two folders.
        EXPECT_EQ(ChooseStateFolder(bin, d / "data"), c.installed ? d / "data" : bin);
    }
}

} // namespace
} // namespace kelvaton::test

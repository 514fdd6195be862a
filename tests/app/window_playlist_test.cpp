// The list operations of the main window: clear, save, load, the busy rule.

#include "WindowFixture.h"
#include "playlist/PlaylistFile.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace kelvaton::test {
namespace {

class ListTest : public WindowTest {
protected:
    void SetUp() override { Open(); }
    // The rows go straight into the list without files behind them, which is enough for tests that
    // play nothing.
    void Fill(int n) {
        for (int i = 1; i <= n; ++i)
            Form->Playlist().Append(Row(i));
    }
    // The answer has to be in place before the click, because the load button asks for its file
    // through Dialogs. Setting the list anew also drops answers left from an earlier step. A
    // dialog that finds none counts as cancelled.
    void LoadFrom(const std::filesystem::path& file) {
        Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
        Form->btnLoadList->click();
    }
};

TEST_F(ListTest, BusyOperationsShowTheirOwnTextAndChangeNothing) {
    Fill(3);
    // Progress 2 of 5: the list is busy as long as the progress is below the maximum.
    Form->Playlist().SetGauge(5, 2);
    const std::pair<QPushButton*, const char*> cases[] = {
        {Form->btnClear, "Time of songs read ! No delete list !"},
        {Form->btnSave, "Time of songs read ! No save list !"},
        {Form->btnLoadList, "Time of songs read ! No load list !"},
    };
    for (const auto& [button, text] : cases) {
        Dialogs.Messages.clear();
        button->click();
        // Ends the test on a wrong count, since Messages[0] is read next.
        ASSERT_EQ(Dialogs.Messages.size(), 1u) << text;
        EXPECT_EQ(Dialogs.Messages[0].Kind, "information");
        EXPECT_EQ(Dialogs.Messages[0].Text, text);
        EXPECT_EQ(Form->Playlist().Count(), 3);
        // The refusal comes before the user is asked for a file.
        EXPECT_TRUE(Dialogs.FileDialogs.empty());
    }
    // Once the progress reaches the maximum the list is no longer busy.
    Form->Playlist().SetGauge(5, 5);
    Dialogs.Messages.clear();
    Form->btnClear->click();
    EXPECT_EQ(Dialogs.TextsOf("confirm"), std::vector<std::string>{"Delete list ? "});
}

TEST_F(ListTest, GaugeKeepsProgressBetweenZeroAndMaximum) {
    // 9 is cut to the maximum of 4 and -3 is raised to 0. A progress of 0 is below 4, so the list
    // then counts as busy.
    Form->Playlist().SetGauge(4, 9);
    EXPECT_EQ(Form->Playlist().GaugeProgress(), 4);
    Form->Playlist().SetGauge(4, -3);
    EXPECT_EQ(Form->Playlist().GaugeProgress(), 0);
    EXPECT_TRUE(Form->Playlist().Busy());
}

TEST_F(ListTest, ClearAsksAndOnlyYesRemovesTheRows) {
    Fill(4);
    Form->SetPlayIndex(2);
    // Used up in this order: the first click is answered No and keeps the rows, the second Yes.
    Dialogs.Answers = {Answer::No, Answer::Yes};
    Form->btnClear->click();
    EXPECT_EQ(Form->Playlist().Count(), 4);
    Form->btnClear->click();
    EXPECT_EQ(Form->Playlist().Count(), 0);
    // PlayIndex may thus point past the end of the list, here 2 with no rows left, so code that
    // uses it to fetch a row has to check it against Count first.
    EXPECT_EQ(Form->PlayIndex(), 2) << "PlayIndex is an index and stays";
}

TEST_F(ListTest, SaveThenLoadGivesBackEveryFieldByteForByte) {
    // Spaces at both ends and a two-byte letter, which trimming or recoding would change. The
    // literal is split after \xA1 because the c and e that follow are hexadecimal digits and would
    // be read as part of the escape.
    PlaylistEntry odd = Row(7,
                            "  Sp\xC3\xA1"
                            "ces ",
                            "");
    odd.Time = TimePlaceholder;
    // An empty field still takes up its line in the file. If it were skipped, the fields after it
    // would move up by one.
    odd.Album = "";
    Form->Playlist().Append(odd);
    // A number wider than the four places that short ones are padded to; it must come back uncut.
    PlaylistEntry measured = Row(12345, "Z", "T");
    measured.Time = " 3:07.45";
    Form->Playlist().Append(measured);
    const auto file = Folder / "mine.lst";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
    Form->btnSave->click();
    ASSERT_TRUE(Dialogs.TextsOf("error").empty());
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter.section('|', 0, 1), "List|*.lst") << "the list's own first";
    EXPECT_EQ(Dialogs.FileDialogs.back().DefaultExtension, "Lst");
    EXPECT_EQ(Dialogs.FileDialogs.back().InitialFolder.toStdString(), Folder.path().string());

    // A copy, because the load replaces the rows it is compared with.
    const std::vector<PlaylistEntry> saved = Form->Playlist().Rows();
    LoadFrom(file);
    EXPECT_EQ(Form->Playlist().Rows(), saved);
    EXPECT_EQ(Dialogs.FileDialogs.back().Title, "Select list");
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter.section('|', 0, 1), "List|*.Lst") << "the list's own first";
    EXPECT_EQ(Form->SelectedRow(), 0);
    // A maximum left above the progress would keep the list busy, and the next clear, save or load
    // would be refused.
    EXPECT_EQ(Form->Playlist().GaugeMaximum(), 0);
    EXPECT_FALSE(Form->PBar->isVisible());
    // isHidden tells whether the label itself was hidden. isVisible would also be false just
    // because its window isn't shown, as in this test.
    EXPECT_FALSE(Form->lblScopLeft->isHidden());
    // The number 7 is padded with spaces to four places, and the lines end in CR LF.
    EXPECT_NE(ReadFileBytes(file).find("   7\r\n"), std::string::npos);
}

TEST_F(ListTest, SavingAnEmptyListWritesAnEmptyFile) {
    const auto file = Folder / "empty.lst";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
    Form->btnSave->click();
    EXPECT_EQ(ReadFileBytes(file), "");
    // Rows to be replaced: an empty file is a valid list of no rows, not an error, and leaves
    // nothing selected.
    Fill(2);
    LoadFrom(file);
    EXPECT_EQ(Form->Playlist().Count(), 0);
    EXPECT_EQ(Form->SelectedRow(), -1);
}

TEST_F(ListTest, CancellingLoadKeepsTheListAndQuitSavesIt) {
    Fill(3);
    const std::vector<PlaylistEntry> before = Form->Playlist().Rows();
    Form->btnLoadList->click(); // no file answer: cancelled
    EXPECT_EQ(Form->Playlist().Rows(), before);
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());

    // Closing writes the list, and the new window reads it back, so the comparison below covers
    // both ways.
    ASSERT_TRUE(CloseWindow());
    Form.reset();
    Open();
    EXPECT_EQ(Form->Playlist().Rows(), before);
}

TEST_F(ListTest, LoadKeepsPlayIndexAndStartsNoScan) {
    Fill(3);
    Form->SetPlayIndex(2);
    const auto file = Folder / "l.lst";
    WriteRows(file, {Row(1)});
    LoadFrom(file);
    EXPECT_EQ(Form->PlayIndex(), 2);
    // A scan of the song's time would have replaced the placeholder.
    EXPECT_EQ(Form->Playlist().Row(0).Time, TimePlaceholder);
}

TEST_F(ListTest, PartialLastRowGetsEmptyFieldsAndTheGaugeCountsWholeRows) {
    const auto file = Folder / "ragged.lst";
    // Two whole rows and three more lines, the last without a line end.
    std::string text;
    // A row is eight lines, one for each field, so 16 lines make two rows. With the three lines
    // added below there are 19: two whole rows and a rest of three.
    for (int i = 0; i < 16; ++i)
        text += "line" + std::to_string(i) + "\r\n";
    text += "p\r\nn\r\nlast";
    WriteFileBytes(file, text);
    // The gauge is back at 0 once the load is over, so its maximum has to be caught while the bar
    // moves. Zero is passed over, or the reset at the end would overwrite it. -1 would mean that
    // it was never seen.
    int seenMaximum = -1;
    QObject::connect(Form->PBar, &QProgressBar::valueChanged, [&] {
        if (Form->Playlist().GaugeMaximum() > 0)
            seenMaximum = Form->Playlist().GaugeMaximum();
    });
    LoadFrom(file);
    ASSERT_EQ(Form->Playlist().Count(), 3);
    EXPECT_EQ(seenMaximum, 2);
    const PlaylistEntry& last = Form->Playlist().Row(2);
    // The three lines fill the fields in the file's order: path, number, artist. The others stay
    // empty, down to LoadNumber, the last.
    EXPECT_EQ(last.Path, "p");
    EXPECT_EQ(last.Number, "n");
    EXPECT_EQ(last.Artist, "last");
    EXPECT_EQ(last.LoadNumber, "");
}

TEST_F(ListTest, UnreadableListIsReportedAndKeepsTheList) {
    Fill(3);
    const std::vector<PlaylistEntry> before = Form->Playlist().Rows();
    // A folder has a name like any list but can't be read as a file, so this fails in another way
    // than the missing file further down.
    std::filesystem::create_directory(Folder / "dir.lst");
    LoadFrom(Folder / "dir.lst");
    ASSERT_EQ(Dialogs.TextsOf("error").size(), 1u);
    // A failed load must leave the gauge at rest too, or the list would stay busy and refuse every
    // later load.
    EXPECT_FALSE(Form->Playlist().Busy());
    EXPECT_FALSE(Form->PBar->isVisible());
    EXPECT_EQ(Form->Playlist().Rows(), before);
    LoadFrom(Folder / "missing.lst");
    // The messages aren't cleared in between, so two means one error for each failed load.
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 2u);
    EXPECT_FALSE(Form->Playlist().Busy());
    EXPECT_EQ(Form->Playlist().Rows(), before);
}

// Lists and state files the user keeps elsewhere and links beside the program, and made private:
// saving writes through the links to those files and leaves them private.
TEST_F(ListTest, SavingWritesThroughLinksAndKeepsTheFilesMode) {
    Fill(3);
    const std::vector<PlaylistEntry> rows = Form->Playlist().Rows();
    const std::filesystem::path elsewhere = Folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Makes an empty file that only its owner may read and write. Being empty at first, it shows
    // later by its size whether it was written.
    const auto privateFile = [](const std::filesystem::path& file) {
        WriteFileBytes(file, "");
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    };
    const auto mode = [](const std::filesystem::path& file) {
        return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
    };
    constexpr auto Private = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

    privateFile(elsewhere / "mine.lst");
    std::filesystem::create_symlink(elsewhere / "mine.lst", Folder / "saved.lst");
    Dialogs.FileAnswers = {QStringList{QString::fromStdString((Folder / "saved.lst").string())}};
    Form->btnSave->click();
    // Saving by renaming a new file over the chosen name would put a plain file in place of the
    // link. Renaming over the link's target would keep the link but could lose the private mode,
    // so both are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(Folder / "saved.lst"));
    EXPECT_EQ(mode(elsewhere / "mine.lst"), Private);

    // The state files: Kelvaton.List through a relative link, the others through absolute ones.
    for (const char* name : {"Kelvaton.List", "Kelvaton.Last", "Kelvaton.Settings"})
        privateFile(elsewhere / name);
    // A relative link is resolved from the folder it lies in, not from the program's working
    // folder.
    std::filesystem::create_symlink("elsewhere/Kelvaton.List", Folder / "Kelvaton.List");
    std::filesystem::create_symlink(elsewhere / "Kelvaton.Last", Folder / "Kelvaton.Last");
    std::filesystem::create_symlink(elsewhere / "Kelvaton.Settings", Folder / "Kelvaton.Settings");
    ASSERT_TRUE(CloseWindow());
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());
    for (const char* name : {"Kelvaton.List", "Kelvaton.Last", "Kelvaton.Settings"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::is_symlink(Folder / name));
        EXPECT_EQ(mode(elsewhere / name), Private);
        EXPECT_NE(std::filesystem::file_size(elsewhere / name), 0u);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Kelvaton.Last", "Kelvaton.List", "Kelvaton.Settings", "mine.lst"}))
        << "nothing left over beside the files";

    Form.reset();
    Open();
    EXPECT_EQ(Form->Playlist().Rows(), rows) << "the next start reads the list through the link";
    // Emptied first, so that the rows can only come from the loaded file.
    Form->Playlist().Clear();
    LoadFrom(Folder / "saved.lst");
    EXPECT_EQ(Form->Playlist().Rows(), rows) << "the saved list went to the linked file";
}

TEST_F(ListTest, ShowItemIgnoresRowsOutsideTheList) {
    Fill(3);
    Form->ShowItem(1);
    EXPECT_EQ(Form->SelectedRow(), 1);
    // Both edges and a row far outside: 3 is the first index past the three rows. The selection
    // stays where it was and isn't cleared.
    for (int bad : {-1, 3, 100}) {
        Form->ShowItem(bad);
        EXPECT_EQ(Form->SelectedRow(), 1) << bad;
    }
}

TEST_F(ListTest, AtszamozRenumbersFromThePositionAndKeepsLoadNumber) {
    Form->Playlist().Append(Row(9));
    Form->Playlist().Append(Row(3));
    // Numbers come from the place in the list, so 9 and 3 become 1 and 2, padded to four places.
    // LoadNumber still tells the number the row came with.
    Form->Atszamoz();
    EXPECT_EQ(Form->Playlist().Row(0).Number, "   1");
    EXPECT_EQ(Form->Playlist().Row(1).Number, "   2");
    EXPECT_EQ(Form->Playlist().Row(0).LoadNumber, "   9");
}

// A damaged list with a 10 MB Title and Songs in one row (multi-byte characters all along, so a cut
// could land inside one): the view is given a screenful of each field, whole characters only; the
// row keeps every byte, and the list comes back byte for byte after a restart.
TEST_F(WindowTest, HugeFieldShowsAScreenfulAndTheListComesBackByteForByte) {
    std::string huge;
    // Whole copies of the text are added, so the field itself ends between characters, and a
    // broken one in the view could only come from the cut.
    while (huge.size() < 10 * 1024 * 1024)
        huge += "Előadó Cím ";
    std::vector<PlaylistEntry> rows{Row(1), Row(2), Row(3)};
    rows[1].Title = huge;
    rows[1].Songs = rows[1].Artist + " - " + huge;
    WriteRows(Folder / "Kelvaton.List", rows);
    const std::string listBytes = ReadFileBytes(Folder / "Kelvaton.List");

    // The second run reads what the first one wrote at closing, so a byte lost in saving would
    // show there as well.
    for (int run = 0; run < 2; ++run) {
        Open();
        Form->show();
        const Playlist& list = Form->Playlist();
        const QAbstractItemModel& model = *Form->Lw->model();
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Row(1).Title, huge) << "the row keeps the whole field";
        EXPECT_EQ(list.Row(1).Songs, rows[1].Songs);
        // Fields 3 and 5 are the two that were made huge, Title and Songs.
        for (int field : {3, 5}) {
            const QString shown = model.data(model.index(1, field), Qt::DisplayRole).toString();
            const QByteArray bytes = shown.toUtf8();
            EXPECT_GT(bytes.size(), 1000);
            EXPECT_LE(static_cast<std::size_t>(bytes.size()), PlaylistTableModel::DisplayBytes);
            // rfind with position 0 looks only at the start, so a result of 0 means that the field
            // begins with the bytes shown.
            EXPECT_EQ(list.Row(1).Field(field).rfind(bytes.toStdString(), 0), 0u)
                << "the start of the field, cut between whole characters";
            // A cut inside a character would leave bytes that aren't valid UTF-8, and decoding
            // them gives the replacement character.
            EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
        }
        EXPECT_EQ(model.data(model.index(0, 5), Qt::DisplayRole).toString(), "Artist - Title");
        Form->ShowItem(1);
        // Paints at once and not at some later event, so the huge row is really drawn before the
        // window closes.
        Form->repaint();
        EXPECT_TRUE(Form->close());
        EXPECT_TRUE(Dialogs.TextsOf("error").empty());
        EXPECT_EQ(ReadFileBytes(Folder / "Kelvaton.List"), listBytes) << "run " << run;
    }
}

} // namespace
} // namespace kelvaton::test

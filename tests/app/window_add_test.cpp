// "Add file", "Add dir" and the duration scan, on real files.

#include "WindowFixture.h"
#include "app/PlaylistTableModel.h"
#include "playlist/ForeignText.h"
#include "playlist/PlaylistFile.h"
#include "playlist/SongTime.h"
#include "playlist/TMyThread.h"
#include "tags/AudioFixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace kelvaton::test {
namespace {

// Drives the window's two add buttons and the scan behind them with real audio files in a
// temporary music folder. A test makes its folders, writes the files, queues the dialog answers
// and then clicks, because the scripted dialogs answer during the click itself. The new rows are
// on the list when the click returns, but their times are filled in afterwards by the scan thread,
// so tests wait with ScanDone before they read a Time. The last tests start the scan directly, on
// rows they build themselves.
class AddTest : public WindowTest {
protected:
    void SetUp() override { Open(); }
    std::string Music(const std::string& name) { return (Folder / "music" / name).string(); }
    void Mkdir(const std::string& rel) { std::filesystem::create_directories(Folder / "music" / rel); }
    // A one-second WAV with optional tags appended (ID3v1) or prepended (ID3v2 before RIFF would break
    // the file, so only ID3v1 for WAV).
    void Wav(const std::string& rel, const std::string& id3v1 = "") {
        WriteWav16(Music(rel), 44100, 2, 44100);
        if (!id3v1.empty()) {
            // Append mode keeps the audio just written, where a default open would cut the file to
            // nothing. ID3v1 belongs at the very end of a file.
            std::ofstream out(Music(rel), std::ios::binary | std::ios::app);
            out << id3v1;
        }
    }
    bool ScanDone() {
        // TimeThread() is null until a scan has been started, so the pointer is tested before
        // Finished().
        return WaitUntil([&] { return Form->TimeThread() && Form->TimeThread()->Finished(); });
    }
};

TEST_F(AddTest, AddDirListsMp3BeforeWavDepthFirstAndMeasuresThem) {
    Mkdir("a");
    Mkdir(".hidden");
    Wav("top.wav");
    Wav("a/inner.wav");
    // Does not show up in the count below: four rows are the one already there plus top.wav,
    // a/inner.wav and a/song.Mp3.
    Wav(".hidden/skipped.wav");
    MakeMp3(Music("a/song.Mp3"), 44100, 2, 44100, "-b 128");
    Form->Playlist().Append(Row(1));
    Dialogs.FolderAnswers = {QString::fromStdString((Folder / "music").string())};
    Form->btnAdd->click();

    ASSERT_EQ(Form->Playlist().Count(), 4);
    EXPECT_EQ(Form->Playlist().Row(1).Path, Music("a/song.Mp3"));
    EXPECT_EQ(Form->Playlist().Row(2).Path, Music("top.wav"));
    EXPECT_EQ(Form->Playlist().Row(3).Path, Music("a/inner.wav"));
    const PlaylistEntry& top = Form->Playlist().Row(2);
    // Numbers count from 1 and are padded to four characters: index 2 gives "   3".
    EXPECT_EQ(top.Number, "   3");
    EXPECT_EQ(top.LoadNumber, "   3");
    EXPECT_EQ(top.Artist, "top.wav") << "Add dir keeps the whole file name";
    EXPECT_EQ(top.Title, "");
    // Songs is artist, " - " and title, so an empty title leaves the separator hanging at the end.
    EXPECT_EQ(top.Songs, "top.wav - ");
    EXPECT_EQ(top.Album, "Ismeretlen");
    EXPECT_EQ(Form->SelectedRow(), 0);
    EXPECT_EQ(Form->TitleBarText(), "");

    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Form->Playlist().Row(2).Time, " 0:01.00");
    // The scan covers the whole list, not just the rows added last: row 0 was there before the
    // click.
    EXPECT_EQ(Form->Playlist().Row(0).Time, ":.") << "a file that cannot be opened";
    EXPECT_FALSE(Form->Playlist().Busy());
    EXPECT_FALSE(Form->PBar->isVisible());
    // isHidden() looks at the label's own flag, while isVisible() would also be false whenever the
    // window itself is not shown.
    EXPECT_FALSE(Form->lblScopLeft->isHidden());
}

// A tree made in a scrambled order comes onto the list in name order with case ignored, folder by
// folder: all MP3 files first, then all WAV files, each folder's own files before its sub-folders'.
TEST_F(AddTest, AddDirListsEachFolderByNameWithCaseIgnored) {
    for (const char* rel :
         {"b/Zulu.wav", "B 2.mp3", "a/c.MP3", "10 Ten.mp3", "b/alpha.Mp3", "C/x.wav", "02 two.mp3", "a/B.mp3",
          "01 One.mp3", "Intro.wav", "c3.WAV", "a/a.mp3", "ab.mp3"}) {
        std::filesystem::create_directories(std::filesystem::path(Music(rel)).parent_path());
        // Listing goes by the file's extension and not its content, so these files get rows too,
        // and the scan still has to come to its end over them.
        WriteFileBytes(Music(rel), "not really audio");
    }
    Dialogs.FolderAnswers = {QString::fromStdString((Folder / "music").string())};
    Form->btnAdd->click();

    std::vector<std::string> added;
    // Music("") ends in a slash, so cutting off its length leaves paths relative to the music
    // folder.
    for (const PlaylistEntry& row : Form->Playlist().Rows())
        added.push_back(row.Path.substr(Music("").size()));
    // Plain byte order would put "B 2.mp3" before "ab.mp3", as capitals sort first; with case
    // ignored ab comes first. The MP3 pass runs through a and b before the WAV pass starts again
    // at the top with c3.WAV.
    EXPECT_EQ(added, (std::vector<std::string>{"01 One.mp3", "02 two.mp3", "10 Ten.mp3", "ab.mp3", "B 2.mp3",
                                               "a/a.mp3", "a/B.mp3", "a/c.MP3", "b/alpha.Mp3", "c3.WAV",
                                               "Intro.wav", "b/Zulu.wav", "C/x.wav"}));
    ASSERT_TRUE(ScanDone());
}

// Tag texts are Central European (Windows-1250) bytes: 0xF5 and 0xFB are the Hungarian \u0151 and
// \u0171, shown as such in the list and found by Find.
TEST_F(AddTest, CentralEuropeanTagTextsShowAndAreFound) {
    Mkdir("");
    V1Fields v1;
    // A hex escape runs on for as long as hex digits follow. The letters after these bytes (z, k,
    // s) are not hex digits, so each escape ends where it should.
    v1.Title = "T\xFBz";
    v1.Artist = "Sz\xF5ke";
    v1.Album = "\xD5sz";
    Wav("hu.wav", Id3v1Tag(v1));
    // Takes index 0, so the tagged file lands on row 1 and Find has to move the selection to reach
    // it.
    Form->Playlist().Append(Row(1));
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(Music("hu.wav"))}};
    Form->btnAddFile->click();
    ASSERT_EQ(Form->Playlist().Count(), 2);
    const QString songs =
        Form->Lw->model()->index(1, PlaylistTableModel::Column(PlaylistField::Songs)).data().toString();
    EXPECT_EQ(songs, QString::fromUtf8("Sz\u0151ke - T\u0171z"));
    EXPECT_EQ(Form->Playlist().Row(1).Album, "\u0150sz");
    ASSERT_TRUE(ScanDone());

    Form->show();
    Form->btnFind->click();
    for (const char* typed : {"\u0151", "\u0171z"}) {
        // Puts the selection back on row 0; otherwise the second search would pass on the first
        // one's result.
        Form->ShowItem(0);
        Form->KeresEdit->setText(QString::fromUtf8(typed));
        EXPECT_EQ(Form->SelectedRow(), 1) << typed;
    }
}

// A VBR MP3 without a Xing/Info header shows its length exact to the frame: what the decoder plays,
// not an estimate from its first frames.
TEST_F(AddTest, AHeaderlessVbrMp3ShowsItsExactLength) {
    Mkdir("");
    // 44100 * 3730 / 100 is 1,644,930 samples, or 37.30 seconds at 44100 Hz.
    MakeHeaderlessVbrMp3(Music("vbr.mp3"), 44100, 44100 * 3730 / 100);
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(Music("vbr.mp3"))}};
    Form->btnAddFile->click();
    ASSERT_TRUE(ScanDone());
    // The expected text comes from decoding the file, not from the 37.30 seconds put in, since an
    // MP3 holds whole frames and its decoded length can differ from its source.
    EXPECT_EQ(Form->Playlist().Row(0).Time, SongTimeText(DecodedLengthMs(Music("vbr.mp3"), 44100)));
}

TEST_F(AddTest, AddFileUsesTagsAndCutsTheExtensionOffAnUntaggedName) {
    Mkdir("");
    V1Fields v1;
    v1.Title = "Track 05";
    v1.Artist = "Band";
    Wav("tagged.wav", Id3v1Tag(v1));
    Wav("song.wav");
    for (int i = 0; i < 5; ++i)
        Form->Playlist().Append(Row(i + 1));
    Dialogs.FileAnswers = {
        QStringList{QString::fromStdString(Music("tagged.wav")), QString::fromStdString(Music("song.wav"))}};
    Form->btnAddFile->click();
    ASSERT_EQ(Form->Playlist().Count(), 7);
    EXPECT_EQ(Dialogs.FileDialogs.back().Title, "Select file(s)");
    // MP3 and WAV first; the other formats follow them (see FormatsTest for the whole filter).
    EXPECT_TRUE(Dialogs.FileDialogs.back().Filter.startsWith("Audio files (*.Mp3;*.Wav"));
    EXPECT_TRUE(Dialogs.FileDialogs.back().Filter.endsWith("|All files|*.*"));
    const PlaylistEntry& tagged = Form->Playlist().Row(5);
    EXPECT_EQ(tagged.Number, "   6");
    EXPECT_EQ(tagged.Artist, "Band");
    EXPECT_EQ(tagged.Title, "") << "a numbered Track title without ID3v2 gives an empty title";
    const PlaylistEntry& plain = Form->Playlist().Row(6);
    EXPECT_EQ(plain.Number, "   7");
    EXPECT_EQ(plain.Artist, "song");
    EXPECT_EQ(plain.Songs, "song - ");
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(plain.Time, " 0:01.00");
}

// The order of the clicks matters: TimeThread() must still be null after the first two, or the
// third could not prove that it started a scan.
TEST_F(AddTest, CancelledDialogs) {
    Form->btnAddFile->click(); // cancelled: nothing at all
    EXPECT_EQ(Form->TimeThread(), nullptr);
    Form->btnAdd->click(); // cancelled with an empty list: no scan
    EXPECT_EQ(Form->TimeThread(), nullptr);
    Form->Playlist().Append(Row(1));
    Form->btnAdd->click(); // cancelled with rows: a scan all the same, and row 0 selected
    EXPECT_NE(Form->TimeThread(), nullptr);
    EXPECT_EQ(Form->SelectedRow(), 0);
    ASSERT_TRUE(ScanDone());
}

// Unlike a cancelled dialog with rows on the list, a folder that does not exist starts no scan and
// leaves the selection alone.
TEST_F(AddTest, MissingFolderEndsAddDirAtOnce) {
    Form->Playlist().Append(Row(1));
    Dialogs.FolderAnswers = {QString::fromStdString((Folder / "nowhere").string())};
    Form->btnAdd->click();
    EXPECT_EQ(Form->TimeThread(), nullptr);
    EXPECT_EQ(Form->SelectedRow(), -1);
}

TEST_F(AddTest, BusyTexts) {
    // A gauge in mid-run is what makes the list count as busy, so no real scan is needed here.
    Form->Playlist().SetGauge(3, 1);
    Form->btnAddFile->click();
    Form->btnAdd->click();
    EXPECT_EQ(Dialogs.TextsOf("information"),
              (std::vector<std::string>{"Time of songs read ! No load list !",
                                        "Time of songs read ! No load songs !"}));
    EXPECT_TRUE(Dialogs.FileDialogs.empty());
}

// All three rows name the same one-second file, so a row measured again by mistake would show "
// 0:01.00" and be caught.
TEST_F(AddTest, ScanMeasuresOnlyPlaceholdersAndKeepsFailures) {
    Mkdir("");
    Wav("one.wav");
    PlaylistEntry measured = Row(1);
    measured.Path = Music("one.wav");
    measured.Time = " 9:99.99";
    PlaylistEntry failed = Row(2);
    failed.Path = Music("one.wav");
    failed.Time = ":.";
    PlaylistEntry fresh = Row(3);
    fresh.Path = Music("one.wav");
    for (const auto& r : {measured, failed, fresh})
        Form->Playlist().Append(r);
    Form->IdotPakolClick();
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Form->Playlist().Row(0).Time, " 9:99.99");
    EXPECT_EQ(Form->Playlist().Row(1).Time, ":.");
    EXPECT_EQ(Form->Playlist().Row(2).Time, " 0:01.00");
}

TEST_F(AddTest, ClosingDuringAScanCompletesItBeforeTheListIsSaved) {
    Mkdir("");
    for (int i = 0; i < 40; ++i) {
        Wav("f" + std::to_string(i) + ".wav");
        PlaylistEntry r = Row(i + 1);
        r.Path = Music("f" + std::to_string(i) + ".wav");
        Form->Playlist().Append(r);
    }
    Form->IdotPakolClick();
    // The window is closed without waiting for the scan. Were the list saved first, rows not yet
    // measured would reach the file with their placeholder times.
    ASSERT_TRUE(CloseWindow());
    std::vector<PlaylistEntry> saved;
    PlaylistReader reader(Folder / "Kelvaton.List");
    while (!reader.AtEnd())
        saved.push_back(reader.ReadRow());
    ASSERT_EQ(saved.size(), 40u);
    for (const auto& r : saved)
        EXPECT_EQ(r.Time, " 0:01.00") << r.Path;
}

// A tag of 40 bytes whose artist frame claims 4 GB: the row shows the artist the tag holds, not the
// first bytes of the audio after it.
TEST_F(AddTest, AFrameClaimingMoreThanItsTagGivesOnlyTheTagsText) {
    Mkdir("");
    MakeMp3(Music("raw.mp3"), 44100, 2, 44100, "-b 128");
    const std::string tag = Id3v2Tag(Frame("TPE1", Bytes({0}) + "Band", 0xFFFFFFFF), 3, 15);
    ASSERT_EQ(tag.size(), 40u);
    WriteBytes(Music("big.mp3"), tag + ReadFileBytes(Music("raw.mp3")));
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(Music("big.mp3"))}};
    Form->btnAddFile->click();
    ASSERT_EQ(Form->Playlist().Count(), 1);
    EXPECT_EQ(Form->Playlist().Row(0).Artist, "Band");
    EXPECT_EQ(Form->Playlist().Row(0).Songs, "Band - ");
    const QAbstractItemModel* shown = Form->Lw->model();
    EXPECT_EQ(shown->data(shown->index(0, PlaylistTableModel::Column(PlaylistField::Songs))).toString(),
              "Band - ");
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A file whose name holds a line break: after Quit and a new start, and after a trip through an M3U8
// file, its row still names it. Every other path is written in the list file as it always was.
TEST_F(AddTest, NamesWithLineBreaksSurviveARestartAndAnM3u8RoundTrip) {
    Mkdir("odd");
    const std::vector<std::string> files = {Music("odd/two\nlines.wav"), Music("odd/cr\rhere.wav"),
                                            Music("odd/both\r\n100%.wav"), Music("odd/plain.wav")};
    for (const std::string& f : files)
        WriteWav16(f, 44100, 2, 44100);
    const auto paths = [&] {
        std::vector<std::string> out;
        for (const PlaylistEntry& row : Form->Playlist().Rows())
            out.push_back(row.Path);
        return out;
    };
    Dialogs.FolderAnswers = {QString::fromStdString(Music("odd"))};
    Form->btnAdd->click();
    ASSERT_TRUE(ScanDone());
    const std::vector<std::string> added = paths();
    ASSERT_EQ(Sorted(added), Sorted(files));
    for (const PlaylistEntry& row : Form->Playlist().Rows())
        EXPECT_EQ(row.Time, " 0:01.00") << row.Path;

    const std::filesystem::path m3u8 = Folder / "round.m3u8";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(m3u8.string())}};
    Form->btnSave->click();
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(m3u8.string())}};
    Form->btnLoadList->click();
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(paths(), added);
    ASSERT_TRUE(CloseWindow());
    const std::string list = ReadFileBytes(Folder / "Kelvaton.List");
    EXPECT_NE(list.find("file://" + Music("odd/two") + "%0Alines.wav\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("file://" + Music("odd/both") + "%0D%0A100%25.wav\r\n"), std::string::npos) << list;
    EXPECT_TRUE(list.rfind(Music("odd/plain.wav") + "\r\n", 0) == 0 ||
                list.find("\r\n" + Music("odd/plain.wav") + "\r\n") != std::string::npos)
        << "a plain path is written as it is: " << list;
    Open();
    EXPECT_EQ(paths(), added);

    for (const std::string& p : paths())
        EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
}

// A file name in Windows-1250 bytes (copied from an old disk) shows readable, and the M3U8 file that
// lists it is UTF-8 and gives the file back.
TEST_F(AddTest, AFileNameThatIsNoUtf8ShowsAsWindows1250AndItsM3u8IsUtf8) {
    Mkdir("cp");
    const std::string file = Music("cp/Sz\xF5l\xF5.wav"); // o with double acute is F5 there
    WriteWav16(file, 44100, 2, 44100);
    Dialogs.FolderAnswers = {QString::fromStdString(Music("cp"))};
    Form->btnAdd->click();
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(Form->Playlist().Count(), 1);
    EXPECT_EQ(Form->Playlist().Row(0).Artist, "Sz\xC5\x91l\xC5\x91.wav");
    EXPECT_EQ(Form->Playlist().Row(0).Path, file);

    const std::filesystem::path m3u8 = Folder / "cp.m3u8";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(m3u8.string())}};
    Form->btnSave->click();
    const std::string text = ReadFileBytes(m3u8);
    EXPECT_TRUE(IsUtf8(text)) << text;
    EXPECT_NE(text.find("\n#EXTINF:1,Sz\xC5\x91l\xC5\x91.wav\n"), std::string::npos) << text;
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(m3u8.string())}};
    Form->btnLoadList->click();
    ASSERT_EQ(Form->Playlist().Count(), 1);
    EXPECT_EQ(Form->Playlist().Row(0).Path, file);
}

} // namespace
} // namespace kelvaton::test

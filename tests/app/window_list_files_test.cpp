// Playlist files of other programs (M3U, M3U8, PLS, XSPF) through the real window: "Load list" gives
// the songs they name in order, built as "Add file" builds rows; "Save list" writes M3U8 that reads
// back as the same rows and that plain tools read; the command line, the desktop and a drop load them
// too.

#include "WindowFixture.h"
#include "app/OutsideFiles.h"
#include "playlist/TMyThread.h"
#include "tags/AudioFixtures.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <cstdio>

namespace kelvaton::test {
namespace {

// Windows-1250 bytes of the two accented names below: ř F8, á E1, ő F5.
const std::string Dvorak = "Dvo\xC5\x99\xC3\xA1k.wav";
// Both names are held as UTF-8. A hex escape runs on for as long as hex digits follow, so the
// letter after one must not be a to f; the l and the k here end it.
const std::string Szolo = "Sz\xC5\x91l\xC5\x91.wav";

// The songs lie in "music" and the lists in "lists", two sibling folders, so that an entry such as
// "../music/plain.wav" resolves only when it is taken relative to the list's own folder.
class ListFilesTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
        std::filesystem::create_directories(Folder / "music" / "a b");
        std::filesystem::create_directories(Folder / "lists");
        V1Fields v1;
        v1.Title = "Tagged";
        v1.Artist = "Band";
        // Only this song has a tag, so its row reads "Band - Tagged", while the others have to be
        // named after their files.
        Wav("tagged.wav", Id3v1Tag(v1));
        Wav("plain.wav");
        Wav("a b/spaced.wav");
        Wav(Dvorak);
        Wav(Szolo);
    }
    std::string Music(const std::string& name) const { return (Folder / "music" / name).string(); }
    void Wav(const std::string& rel, const std::string& id3v1 = "") {
        // 44100 frames at 44100 Hz make one second, which the tests see again as "#EXTINF:1" and "
        // 0:01.00".
        WriteWav16(Music(rel), 44100, 2, 44100);
        // An ID3v1 tag sits at the very end of a file, hence the append after the sound data; with
        // the default empty string the file stays as it was.
        std::ofstream(Music(rel), std::ios::binary | std::ios::app) << id3v1;
    }
    // Answers the dialog of the button with file and presses it.
    void Press(QPushButton* button, const std::filesystem::path& file) {
        // The answer has to be in place before the click, because click() runs the button's
        // handler before it returns.
        Dialogs.FileAnswers = {QStringList{QString::fromStdString(file.string())}};
        button->click();
    }
    bool ScanDone(TForm1& form) {
        // The thread pointer is tested first because it may be null until a scan has been started.
        return WaitUntil([&] { return form.TimeThread() && form.TimeThread()->Finished(); });
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const PlaylistEntry& row : Form->Playlist().Rows())
            out.push_back(row.Path);
        return out;
    }
    // The rows "Add file" makes of these files in a window of their own, once measured.
    std::vector<PlaylistEntry> RowsOfAddFile(const std::vector<std::string>& files) {
        // The dialogs and the state folder are declared before the window that uses them, so they
        // are destroyed after it. Being its own, they keep this window's answers and files apart
        // from those of Form.
        ScriptedDialogs dialogs;
        TempDir state;
        WindowOptions o;
        o.Dialogs = &dialogs;
        o.StateFolder = state.path();
        o.CompletionMs = 0;
        o.OutputDevice = "None";
        TForm1 other(std::move(o));
        QStringList chosen;
        for (const std::string& f : files)
            chosen << QString::fromStdString(f);
        dialogs.FileAnswers = {chosen};
        other.btnAddFileClick();
        // A function that returns a value cannot use ASSERT_TRUE, so a scan that does not end is
        // recorded here as a failure and the rows are returned all the same.
        EXPECT_TRUE(ScanDone(other));
        return other.Playlist().Rows();
    }
};

// One list file to load and what must come of it: the bytes written, the songs expected in row
// order and the message, if one is due.
struct ListCase {
    const char* Name;
    const char* File; // in the folder "lists"
    std::string Bytes;
    std::vector<std::string> Songs; // in the folder "music"
    const char* Told;               // the information box at the end, or nullptr
};

// "{M}" stands for the music folder.
std::string WithMusic(std::string text, const std::string& music) {
    for (std::size_t at; (at = text.find("{M}")) != std::string::npos;)
        text.replace(at, 3, music);
    return text;
}

TEST_F(ListFilesTest, LoadListGivesTheSongsOfOtherProgramsListsInOrderAsAddFileBuildsThem) {
    // The PLS case is ordered by number, not by place in the text: File2, File3 and File9 give the
    // rows, although File9 is written first, and the stream at File5 is only counted. The two .m3u
    // cases with accented names expect the same two songs from different encodings, and nothing
    // but the bytes tells them apart.
    const ListCase cases[] = {
        {"m3u, LF, relative and absolute, #EXTINF with and without a length",
         "mix.m3u",
         "#EXTM3U\n#EXTINF:1,Band - Tagged\n../music/tagged.wav\n#EXTINF:-1,plain\n{M}/plain.wav\n"
         "#EXTINF:,\n../music/a b/spaced.wav\n",
         {"tagged.wav", "plain.wav", "a b/spaced.wav"},
         nullptr},
        {"m3u8, CR LF, byte-order mark, file:// with escapes",
         "uris.M3U8",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,x\r\nfile://{M}/a%20b/spaced.wav\r\n"
         "file://{M}/Sz%C5%91l%C5%91.wav\r\nfile://localhost{M}/Dvo%c5%99%c3%a1k.wav\r\n",
         {"a b/spaced.wav", Szolo, Dvorak},
         nullptr},
        {"m3u in UTF-8",
         "utf8.m3u",
         "../music/" + Dvorak + "\n../music/" + Szolo + "\n",
         {Dvorak, Szolo},
         nullptr},
        {"m3u in Windows-1250",
         "cp1250.m3u",
         "#EXTM3U\r\n../music/Sz\xF5l\xF5.wav\r\n../music/Dvo\xF8\xE1k.wav\r\n",
         {Szolo, Dvorak},
         nullptr},
        {"m3u with streams",
         "radio.m3u",
         "#EXTM3U\nhttp://radio.example/stream\n../music/plain.wav\nhttps://cdn.example/x.mp3\n",
         {"plain.wav"},
         "2 entries are not local files and were skipped."},
        {"pls with gaps in its numbering",
         "list.pls",
         "[playlist]\nFile9=../music/plain.wav\nFile2=file://{M}/tagged.wav\nTitle2=T\nFile5=http://"
         "x.example/s\n"
         "File3={M}/" +
             Szolo + "\nNumberOfEntries=4\nVersion=2\n",
         {"tagged.wav", Szolo, "plain.wav"},
         "1 entry is not a local file and was skipped."},
        {"xspf with the namespace",
         "list.xspf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
         "xmlns=\"http://xspf.org/ns/0/\">"
         "<trackList><track><location>file://{M}/a%20b/spaced.wav</location></track>"
         "<track><location>../music/Dvo%C5%99%C3%A1k.wav</location></track>"
         "<track><location>file://{M}/tagged.wav</location></track></trackList></playlist>\n",
         {"a b/spaced.wav", Dvorak, "tagged.wav"},
         nullptr},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path list = Folder / "lists" / c.File;
        WriteFileBytes(list, WithMusic(c.Bytes, Folder.path().string() + "/music"));
        Form->Playlist().Append(Row(1)); // Load list replaces the rows
        // All cases share one window, so the messages of the case before are dropped; otherwise
        // they would be counted against this one.
        Dialogs.Messages.clear();
        Press(Form->btnLoadList, list);
        ASSERT_TRUE(ScanDone(*Form));

        std::vector<std::string> expected;
        for (const std::string& song : c.Songs)
            expected.push_back(Music(song));
        EXPECT_EQ(Paths(), expected);
        // Whole rows are compared, times included, so both windows must have finished their scans
        // first.
        EXPECT_EQ(Form->Playlist().Rows(), RowsOfAddFile(expected));
        // Where no message is due the expected list is empty, so an unexpected box fails the case
        // as well.
        EXPECT_EQ(Dialogs.TextsOf("information"),
                  c.Told ? std::vector<std::string>{c.Told} : std::vector<std::string>{});
        EXPECT_TRUE(Dialogs.TextsOf("error").empty());
        EXPECT_EQ(Form->SelectedRow(), 0);
    }
}

TEST_F(ListFilesTest, AListSavedAsM3u8ReadsBackAsTheSameRowsAndPlainToolsReadIt) {
    // A tagged name, an accented one, one in a folder with a space and a plain one, in an order
    // that is not alphabetical, so that sorting would show.
    const std::vector<std::string> songs = {Music("tagged.wav"), Music(Szolo), Music("a b/spaced.wav"),
                                            Music("plain.wav")};
    QStringList chosen;
    for (const std::string& s : songs)
        chosen << QString::fromStdString(s);
    Dialogs.FileAnswers = {chosen};
    Form->btnAddFileClick();
    ASSERT_TRUE(ScanDone(*Form));
    // Copied after the scan, so the measured times are part of what must read back the same.
    const std::vector<PlaylistEntry> rows = Form->Playlist().Rows();
    ASSERT_EQ(rows.size(), 4u);

    // The second name checks that .m3u is written the same way and that capitals in the extension
    // do not matter. Its rows are those read back from the first file.
    for (const char* name : {"saved.m3u8", "SAVED.M3U"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = Folder / "lists" / name;
        Press(Form->btnSave, file);
        const std::string text = ReadFileBytes(file);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The untagged song is listed by its file name without ".wav": 11 bytes less 4 leaves 7.
        EXPECT_EQ(text.rfind("#EXTM3U\n#EXTINF:1,Band - Tagged\n" + songs[0] + "\n#EXTINF:1," +
                                 Szolo.substr(0, Szolo.size() - 4) + "\n",
                             0),
                  0u)
            << text;

        // What a shell user gets from it.
        const std::string command = "grep -v '^#' '" + file.string() + "'";
        std::FILE* grep = ::popen(command.c_str(), "r");
        ASSERT_NE(grep, nullptr);
        std::string paths;
        char buffer[512];
        // fread does not end the buffer with a zero, so exactly the bytes it reports are appended,
        // until it reports none.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, grep)) > 0;)
            paths.append(buffer, got);
        // pclose waits for the command and gives its status; grep ends with 0 only if it printed
        // at least one line.
        EXPECT_EQ(::pclose(grep), 0);
        // A carriage return at a line's end would fail this comparison, since a shell would take
        // it as part of the path.
        EXPECT_EQ(paths, songs[0] + "\n" + songs[1] + "\n" + songs[2] + "\n" + songs[3] + "\n");

        Press(Form->btnLoadList, file);
        ASSERT_TRUE(ScanDone(*Form));
        EXPECT_EQ(Form->Playlist().Rows(), rows);
    }
    // Any other name still gets the list's own layout.
    Press(Form->btnSave, Folder / "lists" / "own.m3u8.lst");
    // Only the last extension decides: ".m3u8" in the middle of the name does not count. This
    // layout starts with the path and then the number padded to four places, with CR LF after
    // each.
    EXPECT_EQ(ReadFileBytes(Folder / "lists" / "own.m3u8.lst").rfind(songs[0] + "\r\n   1\r\n", 0), 0u);
}

TEST_F(ListFilesTest, AListThatCannotBeReadIsAnErrorBoxAndKeepsTheList) {
    const std::filesystem::path bad = Folder / "lists" / "bad.xspf";
    // The track is complete but trackList and playlist are not closed, so the error comes after a
    // song could already have been read; the unchanged rows below show that it was not let
    // through.
    WriteFileBytes(bad, "<playlist><trackList><track><location>file:///a.wav</location></track>");
    Form->Playlist().Append(Row(1));
    const std::vector<PlaylistEntry> before = Form->Playlist().Rows();
    Press(Form->btnLoadList, bad);
    const std::vector<std::string> errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u);
    // Only the beginning is compared, which leaves the detail in the brackets free.
    EXPECT_EQ(errors[0].rfind("Cannot read file " + bad.string() + ": not a valid XSPF file (", 0), 0u)
        << errors[0];
    EXPECT_EQ(Form->Playlist().Rows(), before);
    // A list left busy would refuse the next load, so a failed one must not leave that state
    // behind.
    EXPECT_FALSE(Form->Playlist().Busy());
}

TEST_F(ListFilesTest, APlaylistFromOutsideAppendsItsSongsAndPlaysTheFirst) {
    const std::filesystem::path list = Folder / "lists" / "open.m3u";
    WriteFileBytes(list, "#EXTM3U\n../music/plain.wav\nhttp://radio.example/s\n../music/tagged.wav\n");
    Form->Playlist().Append(Row(1));
    Form->Playlist().Append(Row(2));

    // A second start hands over the list and a song beside it.
    OpenOutsideFiles(*Form, {list.string(), Music(Szolo)});
    ASSERT_TRUE(ScanDone(*Form));
    // The list's songs take the list's place among the files handed over, so the song named after
    // it comes last.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/music/1.mp3", "/music/2.mp3", Music("plain.wav"),
                                                 Music("tagged.wav"), Music(Szolo)}));
    EXPECT_EQ(Form->Playlist().Row(2).Number, "   3");
    EXPECT_EQ(Form->Playlist().Row(3).Songs, "Band - Tagged");
    // Rows count from 0 here: two were there before, so the first one added has index 2, though
    // its number is shown as 3.
    EXPECT_EQ(Form->PlayIndex(), 2) << "the list's first song plays";
    EXPECT_EQ(Dialogs.TextsOf("information"),
              std::vector<std::string>{"1 entry is not a local file and was skipped."});

    // While the list is busy nothing is read: the text of the Parts' list loading.
    Dialogs.Messages.clear();
    // The gauge makes the list busy without a scan running, so the refusal can be tested without a
    // race; nothing else ends that state, hence the reset at the end.
    Form->Playlist().SetGauge(4, 1);
    EXPECT_EQ(AddOutsideFiles(*Form, {list.string()}), -1);
    EXPECT_EQ(Dialogs.TextsOf("information"),
              std::vector<std::string>{"Time of songs read ! No load list !"});
    EXPECT_EQ(Form->Playlist().Count(), 5);
    Form->Playlist().SetGauge(0, 0);
}

TEST_F(ListFilesTest, APlaylistDroppedOnTheListAppendsItsSongs) {
    const std::filesystem::path list = Folder / "lists" / "drop.pls";
    WriteFileBytes(list, "[playlist]\nFile2=../music/plain.wav\nFile1=../music/tagged.wav\n");
    Form->Playlist().Append(Row(1));
    // The drag events only point to this object and do not own it, so it must outlive both of
    // them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(list.string()))});
    // An item view receives its drag and drop events at the viewport, not at the view itself.
    QWidget* area = Form->Lw->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drop follows only an accepted enter event, so the events are sent in that order, as a real
    // drag would bring them.
    QApplication::sendEvent(area, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
    // The count is waited for, so the rows may also be added after sendEvent has returned; only
    // then is the scan's end looked for.
    ASSERT_TRUE(WaitUntil([&] { return Form->Playlist().Count() == 3; }));
    ASSERT_TRUE(ScanDone(*Form));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/music/1.mp3", Music("tagged.wav"), Music("plain.wav")}));
    EXPECT_EQ(Form->Playlist().Row(2).Time, " 0:01.00");
    EXPECT_TRUE(Dialogs.Messages.empty());
}

} // namespace
} // namespace kelvaton::test

// Files and folders dropped on the list, through Qt's drag-and-drop events as a file manager's drop
// delivers them: the rows are those "Add file" and "Add dir" make, and the busy rule refuses.

#include "WindowFixture.h"
#include "playlist/TMyThread.h"
#include "tags/AudioFixtures.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

namespace kelvaton::test {
namespace {

// Replays a file manager's drag on the list as enter, move and drop events, and checks which rows
// or messages follow. SetUp shows the window and lays out two loose files and a sub-folder that
// the tests share. An accepted drop is handled only after the event has returned, so tests wait
// for the rows or the message to appear. The first test takes the add buttons of a second window
// as its measure of what a drop should produce.
class DropTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
        std::filesystem::create_directories(Folder / "music" / "sub");
        V1Fields v1;
        v1.Title = "Tagged";
        v1.Artist = "Band";
        v1.Album = "Record";
        Wav("tagged.wav", Id3v1Tag(v1));
        Wav("plain.wav");
        Wav("sub/inner.wav");
        MakeMp3(Music("sub/deeper.mp3"), 44100, 2, 44100, "-b 128");
    }
    std::string Music(const std::string& name) { return (Folder / "music" / name).string(); }
    void Wav(const std::string& rel, const std::string& id3v1 = "") {
        WriteWav16(Music(rel), 44100, 2, 44100);
        // With no tag given, an empty string is appended and the file stays as it was.
        std::ofstream(Music(rel), std::ios::binary | std::ios::app) << id3v1;
    }
    static QUrl Url(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

    // Drags urls onto the list's rows area and drops them there; true when the list took the drop.
    bool Drop(const QList<QUrl>& urls) {
        // The events only point to this object and do not own it, so it has to outlive all three
        // of them.
        QMimeData data;
        data.setUrls(urls);
        // In a Qt scroll area the viewport receives the drag events, not the table around it.
        QWidget* area = Form->Lw->viewport();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        // Qt sends no move or drop to a widget that refused the enter, so the sequence ends here
        // as well.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        return drop.isAccepted();
    }
    static bool ScanDone(TForm1& form) {
        return WaitUntil([&] { return form.TimeThread() && form.TimeThread()->Finished(); });
    }
};

TEST_F(DropTest, DroppedFilesAndFoldersGetTheRowsOfAddFileAndAddDir) {
    Form->Playlist().Append(Row(1));
    ASSERT_TRUE(Drop({Url(Music("tagged.wav")), Url(Music("plain.wav")), Url(Music("sub"))}));
    // One row from before, two loose files and the two songs in sub make five.
    ASSERT_TRUE(WaitUntil([&] { return Form->Playlist().Count() == 5; }));
    ASSERT_TRUE(ScanDone(*Form));

    // The same files through the buttons of a second window.
    ScriptedDialogs dialogs;
    // The dialogs and the state folder are declared before the window that uses them, so they are
    // destroyed after it.
    TempDir state;
    WindowOptions o;
    o.Dialogs = &dialogs;
    o.StateFolder = state.path();
    o.CompletionMs = 0;
    o.OutputDevice = "None";
    TForm1 buttons(std::move(o));
    buttons.Playlist().Append(Row(1));
    dialogs.FileAnswers = {
        QStringList{QString::fromStdString(Music("tagged.wav")), QString::fromStdString(Music("plain.wav"))}};
    buttons.btnAddFileClick();
    // The list is busy while it is being measured and would refuse the second button, so the first
    // scan must end before btnAddClick.
    ASSERT_TRUE(ScanDone(buttons));
    dialogs.FolderAnswers = {QString::fromStdString(Music("sub"))};
    buttons.btnAddClick();
    ASSERT_TRUE(ScanDone(buttons));

    ASSERT_EQ(buttons.Playlist().Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Compares whole rows, times included, which is why both windows' scans had to finish
        // first.
        EXPECT_EQ(Form->Playlist().Row(i), buttons.Playlist().Row(i));
    }
    // What the two adders make, spelled out: tags, an untagged file's name, numbering, MP3 first.
    EXPECT_EQ(Form->Playlist().Row(1).Songs, "Band - Tagged");
    EXPECT_EQ(Form->Playlist().Row(2).Artist, "plain");
    EXPECT_EQ(Form->Playlist().Row(3).Path, Music("sub/deeper.mp3"));
    // Came in through its folder, so it keeps its extension, while plain.wav, dropped as a file,
    // lost it.
    EXPECT_EQ(Form->Playlist().Row(4).Artist, "inner.wav");
    EXPECT_EQ(Form->Playlist().Row(4).Number, "   5");
    EXPECT_EQ(Form->Playlist().Row(4).Time, " 0:01.00");
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(DropTest, ABusyListRefusesTheDropWithTheButtonsText) {
    // A drop with any loose file in it gives Add file's text, even when a folder comes first, and
    // the mixed drop gives one message, not two.
    const struct {
        std::vector<std::string> Paths;
        const char* Text;
    } cases[] = {
        {{"plain.wav"}, "Time of songs read ! No load list !"},
        {{"sub"}, "Time of songs read ! No load songs !"},
        {{"sub", "plain.wav"}, "Time of songs read ! No load list !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Dialogs.Messages.clear();
        Form->Playlist().SetGauge(3, 1);
        QList<QUrl> urls;
        for (const std::string& p : c.Paths)
            urls.push_back(Url(Music(p)));
        // The busy list still accepts the drop event; the refusal is the message that follows.
        ASSERT_TRUE(Drop(urls));
        ASSERT_TRUE(WaitUntil([&] { return !Dialogs.Messages.empty(); }));
        EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{c.Text});
        EXPECT_EQ(Form->Playlist().Count(), 0);
        Form->Playlist().SetGauge(0, 0);
    }
}

TEST_F(DropTest, OnlyLocalFilesAreTaken) {
    // One unsuitable address refuses the whole drop: the second case also holds a good local file.
    const QList<QUrl> refused[] = {
        {QUrl("http://localhost/plain.wav")},
        {Url(Music("plain.wav")), QUrl("ftp://localhost/x.mp3")},
        {Url(Music("missing.wav"))},
    };
    for (const QList<QUrl>& urls : refused) {
        SCOPED_TRACE(urls.back().toString().toStdString());
        EXPECT_FALSE(Drop(urls));
    }
    QMimeData text;
    text.setText(QString::fromStdString(Music("plain.wav")));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form->Lw->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "text is no file";
    // Runs whatever is still queued, so that a late add would show in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Playlist().Count(), 0);
}

} // namespace
} // namespace kelvaton::test

// The real file dialogs of "Add file", "Load list" and "Save list", opened by the window's buttons:
// their captions, and which files each filter shows.

#include "WindowFixture.h"
#include "app/QtUserDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <set>

namespace kelvaton::test {
namespace {

// Opens the window's real Qt file dialogs over a folder of sample files and checks what a user
// would see in them. A button press blocks while its dialog is open, so the checks run from a
// timer inside that call, and the dialog is cancelled when they are done. They read captions and
// files from the dialog's own child widgets and move from one filter to the next by key press. The
// last test needs no window: it checks the text conversion that turns pipe-separated filters into
// Qt's form.
class FileDialogTest : public WindowTest {
protected:
    // Takes the place of the scripted Dialogs that other window tests answer from, so a button
    // press opens a real dialog.
    QtUserDialogs Real;

    void SetUp() override {
        // The names cover the filters' edge cases: extensions in mixed letter case, README without
        // a dot, and song.mp3.bak, where ".mp3" is not at the end and must not count as audio.
        for (const char* name :
             {"song.mp3", "LOUD.MP3", "mixed.Wav", "quiet.wav", "notes.txt", "README", "one.lst", "TWO.LST",
              "song.mp3.bak", "mix.m3u", "MIX.M3U8", "radio.Pls", "list.xspf"}) {
            WriteFileBytes(Folder / name, "x");
        }
        WindowOptions o;
        o.Dialogs = &Real;
        o.StateFolder = Folder.path();
        o.AddFileFolder = Folder.path().string();
        o.CompletionMs = 0;
        Form = std::make_unique<TForm1>(std::move(o));
        // The window needs the dialogs in its options when it is built, so they can get the window
        // as their parent only afterwards.
        Real.SetParent(Form.get());
        Form->show();
    }

    // Presses the button; once its file dialog is up, runs look on it and then cancels it.
    void WithDialog(QPushButton* button, const std::function<void(QFileDialog&)>& look) {
        bool seen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The cast gives null until a modal file dialog is up, so the timer simply tries again
            // 10 ms later.
            if (!dialog || seen)
                return;
            // Set before look runs, so a tick delivered while look is waiting cannot run it a
            // second time.
            seen = true;
            watch.stop();
            look(*dialog);
            // A failed ASSERT inside look returns from look alone, so the dialog is still closed
            // here and click() can return.
            dialog->reject();
        });
        watch.start(10);
        button->click();
        EXPECT_TRUE(seen) << "no file dialog opened";
    }

    static QStringList Captions(QFileDialog& dialog) {
        QStringList out;
        // This is the object name inside Qt's own dialog; without such a child the result is an
        // empty list, not a crash.
        auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        for (int i = 0; combo && i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    static QString ShownCaption(QFileDialog& dialog) {
        auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        return combo ? combo->currentText() : QString();
    }

    // The files (not folders) the dialog's list shows.
    static std::set<std::string> ShownFiles(QFileDialog& dialog) {
        std::set<std::string> out;
        auto* list = dialog.findChild<QListView*>("listView");
        auto* files = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        if (!files)
            return out;
        // The model holds a tree of folders; only the rows under the list's root belong to the
        // folder shown.
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < files->rowCount(root); ++r) {
            const QModelIndex i = files->index(r, 0, root);
            if (!files->isDir(i))
                out.insert(files->fileName(i).toStdString());
        }
        return out;
    }

    // Waits until the list shows exactly these files (the folder is read in the background).
    static void ExpectShown(QFileDialog& dialog, const std::set<std::string>& expected,
                            const std::string& what) {
        WaitUntil([&] { return ShownFiles(dialog) == expected; }, std::chrono::seconds(10));
        // Read again after the wait, so that a timeout reports the names actually shown.
        const std::set<std::string> shown = ShownFiles(dialog);
        EXPECT_EQ(shown, expected) << what;
    }

    // The next filter, chosen with the keyboard as a person would.
    static void NextFilter(QFileDialog& dialog) {
        auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(combo, nullptr);
        // A key press counts as the user's choice and makes the combo box emit activated, which
        // setting the index from code would not do.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(combo, &down);
    }
};

// Must name the same files as SetUp, since ExpectShown accepts neither a missing nor an extra
// name.
const std::set<std::string> Everything = {"song.mp3", "LOUD.MP3",  "mixed.Wav", "quiet.wav",    "notes.txt",
                                          "README",   "one.lst",   "TWO.LST",   "song.mp3.bak", "mix.m3u",
                                          "MIX.M3U8", "radio.Pls", "list.xspf"};

TEST_F(FileDialogTest, AddFileShowsTheAudioCaptionAndAllFiles) {
    // With every format, the caption names the other formats after MP3 and WAV; without, it is
    // exactly "Audio files (*.Mp3;*.Wav)" again (FormatsTest checks the filter text itself).
    WithDialog(Form->btnAddFile, [](QFileDialog& d) {
        const QStringList captions = Captions(d);
        // Stops here on a wrong count, because the next lines index both captions.
        ASSERT_EQ(captions.size(), 2);
        EXPECT_TRUE(captions[0].startsWith("Audio files (*.Mp3;*.Wav;*.flac;")) << captions[0].toStdString();
        EXPECT_EQ(captions[1], "All files");
    });
    // The option starts checked, so one trigger switches it off for the second dialog.
    Form->EveryFormat1->trigger();
    std::filesystem::remove(Folder / "Kelvaton.Settings"); // the choice is kept in the folder shown
    WithDialog(Form->btnAddFile, [](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select file(s)");
        EXPECT_EQ(Captions(d), (QStringList{"Audio files (*.Mp3;*.Wav)", "All files"}));
        EXPECT_EQ(ShownCaption(d), "Audio files (*.Mp3;*.Wav)");
        ExpectShown(d, {"song.mp3", "LOUD.MP3", "mixed.Wav", "quiet.wav"}, "audio files in any letter case");
        NextFilter(d);
        EXPECT_EQ(ShownCaption(d), "All files");
        ExpectShown(d, Everything, "every file, also one without a dot");
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
    });
    EXPECT_EQ(Form->Playlist().Count(), 0) << "cancelled: nothing added";
}

TEST_F(FileDialogTest, TheListDialogsShowTheListCaptionFirstThenOtherProgramsPlaylists) {
    struct Case {
        QPushButton* Button;
        const char* Title;              // empty: Qt's own title
        const char* Playlists;          // the second caption
        std::set<std::string> Shown;    // under it
        const char* PlaylistsExtension; // added under it to a name typed without one
    };
    const Case cases[] = {
        {Form->btnLoadList,
         "Select list",
         "Playlists (M3U, PLS, XSPF)",
         {"mix.m3u", "MIX.M3U8", "radio.Pls", "list.xspf"},
         "m3u"},
        {Form->btnSave, "", "M3U playlist", {"mix.m3u", "MIX.M3U8"}, "m3u8"},
    };
    for (const Case& c : cases) {
        const std::string what = c.Button->text().toStdString();
        WithDialog(c.Button, [&](QFileDialog& d) {
            if (*c.Title) {
                EXPECT_EQ(d.windowTitle(), c.Title);
            }
            EXPECT_EQ(Captions(d), (QStringList{"List", c.Playlists})) << what;
            EXPECT_EQ(ShownCaption(d), "List") << what;
            // Compared as file locations rather than as text, so a different spelling of the same
            // folder still matches.
            EXPECT_EQ(QFileInfo(d.directory().absolutePath()),
                      QFileInfo(QString::fromStdString(Folder.path().string())))
                << what << ": the program's folder";
            ExpectShown(d, {"one.lst", "TWO.LST"}, what);
            EXPECT_EQ(d.defaultSuffix(), "Lst") << what;
            NextFilter(d);
            EXPECT_EQ(ShownCaption(d), c.Playlists) << what;
            ExpectShown(d, c.Shown, what);
            // The suffix has to follow the filter: in the save dialog a typed "mix" becomes
            // mix.Lst under "List" but mix.m3u8 under "M3U playlist".
            EXPECT_EQ(d.defaultSuffix(), c.PlaylistsExtension) << what;
        });
    }
}

TEST(QtFilterFromPipes, CaptionsStayWholeAndPatternsIgnoreCase) {
    // Four fields between pipes make two filters. The caption keeps its own parentheses and the
    // patterns follow in a second pair, with ";" turned into a space. "*.*" becomes "*", so that
    // names without a dot match too.
    EXPECT_EQ(QtFilterFromPipes("Audio files (*.Mp3;*.Wav)|*.Mp3;*.Wav|All files|*.*"),
              (QStringList{"Audio files (*.Mp3;*.Wav) (*.[mM][pP]3 *.[wW][aA][vV])", "All files (*)"}));
    EXPECT_EQ(QtFilterFromPipes("List|*.lst"), QStringList{"List (*.[lL][sS][tT])"});
    // Only letters become pairs, the digit stays: "*.m3u8" gives "*.[mM]3[uU]8".
    EXPECT_EQ(QtFilterFromPipes("List|*.lst|M3U playlist|*.m3u8;*.m3u"),
              (QStringList{"List (*.[lL][sS][tT])", "M3U playlist (*.[mM]3[uU]8 *.[mM]3[uU])"}));
}

} // namespace
} // namespace kelvaton::test

// The whole window when the world misbehaves: the sound server dies and comes back, a file goes
// away or shrinks while it plays, the program's folder cannot be written, the disk is full, a list
// names ten thousand files that do not exist. Each must end in the expected behaviour or a clear
// error box, never in a crash, and never lose the playlist.

#include "WindowFixture.h"
#include "app/KelvatonApplication.h"
#include "platform/SoundTestSupport.h"
#include "playlist/PlaylistFile.h"
#include "playlist/TMyThread.h"
#include "support/NamedPipe.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "CaseName.h"
#include "app/LastState.h"
#include "app/StatePaths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

class FaultTest : public WindowTest {
protected:
    void SetUp() override {
        // Errors raised outside the window's handlers (posted from stream threads) reach the same box.
        static_cast<KelvatonApplication*>(qApp)->SetErrorBox(&Dialogs);
    }
    void TearDown() override {
        static_cast<KelvatonApplication*>(qApp)->SetErrorBox(nullptr);
        if (Form)
            Form->Timer1->stop();
    }

    TForm1& OpenIn(const fs::path& stateFolder) {
        WindowOptions o;
        o.Dialogs = &Dialogs;
        o.StateFolder = stateFolder;
        o.CompletionMs = 0;
        Form = std::make_unique<TForm1>(std::move(o));
        Form->show();
        return *Form;
    }

    // A row for a tone file made here: WAV, or MP3 when the name ends in ".mp3".
    fs::path AddSong(const std::string& name, double seconds, double frequency) {
        const fs::path path = Folder / name;
        if (path.extension() == ".mp3") {
            const fs::path wav = Folder / (name + ".wav");
            WriteSineWav(wav, 44100, 2, 16, seconds, frequency, 0.5);
            EXPECT_TRUE(MakeMp3(wav, path));
            fs::remove(wav);
        } else {
            WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        }
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
        return path;
    }

    void DoubleClick(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); }); // as a double-click on the list runs it
    }

    // True once the last 0.1 s at the monitor carry the tone at more than minAmplitude; the window
    // keeps working meanwhile.
    static bool Hears(MonitorRecorder& rec, double frequency, double minAmplitude = 0.02,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WaitUntil(
            [&] {
                const std::size_t frames = rec.FrameCount();
                if (frames < 4410)
                    return false;
                const auto recent = rec.Since(frames - 4410);
                return ToneAmplitude(recent, 0, frequency, 44100, 0, 4410) > minAmplitude;
            },
            timeout);
    }

    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            out.push_back(e.Path);
        return out;
    }
};

// ---- The sound server ------------------------------------------------------------------------------

TEST_F(FaultTest, SoundServerKilledDuringPlayAndBackForTheNextPlay) {
    KELVATON_REQUIRE_SOUND_SERVER();
    PrivateSoundServer server; // the window's server from here on; stopped and started below
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    AddSong("a.wav", 30, 1000);
    AddSong("b.wav", 30, 1500);
    {
        MonitorRecorder rec("kelvaton_own.monitor");
        DoubleClick(0);
        ASSERT_TRUE(Hears(rec, 1000, 0.3));
    }

    server.Stop();
    // The window goes on without a server: the timer reads no volume, nothing hangs or crashes.
    WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
    const auto errorsWithoutServer = Dialogs.TextsOf("error");
    // Playing while the server is gone: the output cannot be built, and says so.
    DoubleClick(1);
    WaitUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto errors = Dialogs.TextsOf("error");
    for (const std::string& e : errors)
        EXPECT_EQ(e.rfind("Can't render audio output.", 0), 0u) << e;
    EXPECT_EQ(Form->PlayIndex(), 1);

    ASSERT_TRUE(server.Start());
    MonitorRecorder rec("kelvaton_own.monitor");
    DoubleClick(0);
    EXPECT_TRUE(Hears(rec, 1000, 0.3)) << "the next Play is heard on the server that came back";
    EXPECT_EQ(Paths().size(), 2u);
    std::printf("errors while the server was gone: %zu before Play, %zu in all\n", errorsWithoutServer.size(),
                Dialogs.TextsOf("error").size());
    Form->btnStop->click();
}

// The only sink goes away while a song plays (a USB headset pulled out, a server without another
// sink): the song stops and says so, rather than running on in silence, and once a sink is there
// again Play is heard on it.
TEST_F(FaultTest, TheOnlySinkRemovedWhilePlayingStopsTheSongAndPlayFindsTheNextSink) {
    KELVATON_REQUIRE_SOUND_SERVER();
    if (std::getenv("KELVATON_PRIVATE_SOUND_SERVER"))
        GTEST_SKIP() << "the sink is a module of PulseAudio's own";
    PrivateSoundServer server;
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    AddSong("a.wav", 30, 1000);
    {
        MonitorRecorder rec("kelvaton_own.monitor");
        DoubleClick(0);
        ASSERT_TRUE(Hears(rec, 1000, 0.3));
    }
    ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.TextsOf("error").empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Dialogs.TextsOf("error"), std::vector<std::string>{"Can't render audio output."});
    EXPECT_FALSE(Form->Player->Enabled()) << "the song has stopped";
    WaitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 1u) << "one box, and the timer starts no other row";

    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=kelvaton_own rate=44100 channels=2 "
                          ">/dev/null && pactl set-default-sink kelvaton_own"),
              0);
    MonitorRecorder rec("kelvaton_own.monitor");
    Form->btnPlay->click();
    EXPECT_TRUE(Hears(rec, 1000, 0.3)) << "Play is heard on the new sink";
    Form->btnStop->click();
}

// ---- A file that goes away or shrinks while it plays ------------------------------------------------

struct FileFault {
    const char* Name;
    const char* File; // the playing file
    std::function<void(const fs::path&)> Harm;
};

// Test names show the fault, not the bytes of the record.
void PrintTo(const FileFault& fault, std::ostream* os) {
    *os << fault.Name;
}

class FileFaultTest : public FaultTest, public ::testing::WithParamInterface<FileFault> {};

TEST_P(FileFaultTest, PlaybackMovesOnAndTheListStays) {
    KELVATON_REQUIRE_SOUND_SERVER();
    auto& rec = MonitorRecorder::Shared();
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    const fs::path victim = AddSong(GetParam().File, 4, 700);
    AddSong("next.wav", 30, 1300);
    const auto before = Paths();

    DoubleClick(0);
    ASSERT_TRUE(Hears(rec, 700, 0.2));
    GetParam().Harm(victim);

    // What is left of the file plays out (an open file stays readable after it is deleted), then the
    // next row starts. At most one error box, and a clear one.
    EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(Hears(rec, 1300, 0.2)) << "the next row is heard";
    const auto errors = Dialogs.TextsOf("error");
    EXPECT_LE(errors.size(), 1u);
    for (const std::string& e : errors)
        EXPECT_FALSE(e.empty());
    EXPECT_EQ(Paths(), before) << "no row is lost or changed";

    // Playing the harmed row again: an error box that names the file or says it cannot be decoded,
    // or nothing to hear; then the timer moves on again.
    const std::size_t errorsBefore = errors.size();
    DoubleClick(0);
    EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }, std::chrono::seconds(20)));
    const auto later = Dialogs.TextsOf("error");
    for (std::size_t i = errorsBefore; i < later.size(); ++i)
        EXPECT_TRUE(later[i].find(victim.filename().string()) != std::string::npos ||
                    later[i].rfind("Can't connect audio sample grabber input pin. - ", 0) == 0)
            << later[i];
    if (!fs::exists(victim)) {
        ASSERT_GT(later.size(), errorsBefore) << "a deleted file is reported when played again";
        EXPECT_EQ(later[errorsBefore].rfind("Can't open file : " + victim.string() + " . - ", 0), 0u)
            << later[errorsBefore];
    }
    EXPECT_EQ(Paths(), before);
    Form->btnStop->click();
}

void TruncateTo(const fs::path& file, std::uintmax_t size) {
    fs::resize_file(file, size);
}

INSTANTIATE_TEST_SUITE_P(
    WhileItPlays, FileFaultTest,
    ::testing::Values(FileFault{"WavDeleted", "gone.wav", [](const fs::path& f) { fs::remove(f); }},
                      FileFault{"WavTruncatedToHalf", "half.wav",
                                [](const fs::path& f) { TruncateTo(f, fs::file_size(f) / 2); }},
                      FileFault{"WavTruncatedToItsHeader", "header.wav",
                                [](const fs::path& f) { TruncateTo(f, 44); }},
                      FileFault{"WavEmptied", "empty.wav", [](const fs::path& f) { TruncateTo(f, 0); }},
                      FileFault{"Mp3Deleted", "gone.mp3", [](const fs::path& f) { fs::remove(f); }},
                      FileFault{"Mp3TruncatedToHalf", "half.mp3",
                                [](const fs::path& f) { TruncateTo(f, fs::file_size(f) / 2); }},
                      FileFault{"Mp3Emptied", "empty.mp3", [](const fs::path& f) { TruncateTo(f, 0); }}),
    CaseName());

// ---- A named pipe among the songs ---------------------------------------------------------------

// "Add dir" and "Add file" take a pipe called x.mp3 like any file. Measuring it and playing it never
// wait for something to write to it: its row reports like a file that cannot be opened, and the list
// plays on.
TEST_F(FaultTest, NamedPipeRowIsReportedAndTheNextRowPlays) {
    KELVATON_REQUIRE_SOUND_SERVER();
    auto& rec = MonitorRecorder::Shared();
    const fs::path music = Folder / "music";
    fs::create_directory(music);
    NamedPipe pipe(music / "x.mp3");
    ASSERT_TRUE(pipe.Made);
    WriteSineWav(music / "y.wav", 44100, 2, 16, 30, 1300, 0.5);
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);

    Dialogs.FolderAnswers = {QString::fromStdString(music.string())};
    Form->btnAdd->click();
    Dialogs.FileAnswers.push_back({QString::fromStdString(pipe.string())});
    Form->btnAddFile->click();
    EXPECT_EQ(Paths(), (std::vector<std::string>{pipe.string(), (music / "y.wav").string(), pipe.string()}));
    ASSERT_TRUE(WaitUntil([&] { return Form->TimeThread() && Form->TimeThread()->Finished(); }));
    EXPECT_EQ(Form->Playlist().Row(0).Time, ":.");
    EXPECT_EQ(Form->Playlist().Row(1).Time, " 0:30.00");

    // The window answers while the pipe's row is tried: a click posted now is handled.
    bool loopClicked = false;
    QTimer::singleShot(0, Form.get(), [&] {
        Form->btnLoop->click();
        loopClicked = true;
    });
    DoubleClick(0);
    EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(Hears(rec, 1300, 0.2)) << "the next row is heard";
    EXPECT_TRUE(loopClicked);
    EXPECT_FALSE(pipe.Blocked()) << "something waited in open() of the pipe";
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Can't open file : " + pipe.string() + " . - ", 0), 0u) << errors[0];
    Form->btnStop->click();
}

// A named pipe or a folder where the program reads a list or its state: the window never waits for a
// writer. The reader's error is shown, the rest is as for a file that cannot be read: "Load list"
// ends with the list as it was and the gauge at rest; at start-up the window opens all the same.
struct PlantedFile {
    const char* Name;
    const char* File; // in the program's folder; empty: the file chosen in "Load list"
    bool Pipe;        // a named pipe, else a folder
};

void PrintTo(const PlantedFile& c, std::ostream* os) {
    *os << c.Name;
}

class PlantedFileTest : public FaultTest, public ::testing::WithParamInterface<PlantedFile> {};

TEST_P(PlantedFileTest, IsAnErrorBoxAndTheWindowGoesOn) {
    const PlantedFile& c = GetParam();
    const bool loadList = std::string(c.File).empty();
    const fs::path at = Folder / (loadList ? "chosen.lst" : c.File);
    std::optional<NamedPipe> pipe;
    if (c.Pipe) {
        pipe.emplace(at);
        ASSERT_TRUE(pipe->Made);
    } else {
        fs::create_directory(at);
    }
    Open();
    Form->show();
    if (loadList) {
        Form->Playlist().Append(Row(1));
        Dialogs.FileAnswers.push_back({QString::fromStdString(at.string())});
        Form->btnLoadList->click();
        EXPECT_EQ(Form->Playlist().Rows(), std::vector<PlaylistEntry>{Row(1)});
        EXPECT_FALSE(Form->Playlist().Busy());
        EXPECT_FALSE(Form->PBar->isVisible());
    }
    if (pipe) {
        EXPECT_FALSE(pipe->Blocked()) << "the window waited in open() of the pipe";
    }
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Cannot open file " + at.string() + ": " + (c.Pipe ? "Not a regular file" : "Is a directory"));
    // The window answers: a click is handled.
    Form->btnLoop->click();
    EXPECT_TRUE(Form->Player->Loop());
}

INSTANTIATE_TEST_SUITE_P(Read, PlantedFileTest,
                         ::testing::Values(PlantedFile{"PipeChosenInLoadList", "", true},
                                           PlantedFile{"PipeAsLastList", "Kelvaton.List", true},
                                           PlantedFile{"PipeAsLastState", "Kelvaton.Last", true},
                                           PlantedFile{"FolderChosenInLoadList", "", false},
                                           PlantedFile{"FolderAsLastList", "Kelvaton.List", false},
                                           PlantedFile{"FolderAsLastState", "Kelvaton.Last", false}),
                         CaseName());

// ---- State files that cannot be written -----------------------------------------------------------

std::vector<PlaylistEntry> SomeRows(int n) {
    std::vector<PlaylistEntry> rows;
    for (int i = 1; i <= n; ++i) {
        PlaylistEntry e;
        e.Path = "/music/song " + std::to_string(i) + ".mp3";
        e.Number = e.LoadNumber = NumberText(i);
        e.Artist = "Artist " + std::to_string(i);
        e.Title = "Title";
        e.Album = "Ismeretlen";
        e.Songs = e.Artist + " - " + e.Title;
        e.Time = " 3:07.45";
        rows.push_back(e);
    }
    return rows;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own file system, mounted for one test and gone afterwards: a real read-only
// folder or a really full disk, which stop root as they stop anyone. Mounting needs the right to;
// Mounted() tells whether it worked.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, const std::string& options) : At(at) {
        fs::create_directories(at);
        Ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        Error = Ok ? 0 : errno;
    }
    ~TmpfsMount() {
        if (Ok)
            ::umount2(At.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool Mounted() const { return Ok; }
    std::string Why() const { return std::strerror(Error); }
    bool MakeReadOnly() const {
        return ::mount(nullptr, At.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file until the file system has no room left.
    void Fill() const {
        const int fd = ::open((At / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    fs::path At;
    bool Ok = false;
    int Error = 0;
};

// Quit when the state cannot be written where it lives. Each case harms the program's folder,
// which holds the files of the last run, after the window has opened from it.
struct QuitFault {
    const char* Name;
    bool NeedsMount;
    // Sets up the fault; false (with a reason) when this machine cannot make it.
    std::function<bool(const fs::path& program, std::unique_ptr<TmpfsMount>& mount, std::string& why)> Harm;
    bool OldFilesStay; // both files of the last run are still there, unchanged, afterwards
};

void PrintTo(const QuitFault& fault, std::ostream* os) {
    *os << fault.Name;
}

class QuitFaultTest : public FaultTest, public ::testing::WithParamInterface<QuitFault> {};

// The state moves to the data folder: Quit ends the program with no error box, the data folder holds
// the list and the settings of this run, the files of the last run are never damaged, and the next
// start reads what this run wrote.
TEST_P(QuitFaultTest, StateGoesToTheDataFolderAndTheProgramEnds) {
    const fs::path program = Folder / "program";
    const fs::path data = Folder / "data";
    std::unique_ptr<TmpfsMount> mount;
    if (GetParam().NeedsMount) {
        mount = std::make_unique<TmpfsMount>(program, "size=64k");
        if (!mount->Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << mount->Why();
    } else {
        fs::create_directory(program);
    }
    WriteRows(program / "Kelvaton.List", SomeRows(2));
    LastState old;
    old.EqPos.fill(-100);
    old.MasterPos = -10;
    WriteLastState(program / "Kelvaton.Last", old);
    const std::string oldList = ReadFileBytes(program / "Kelvaton.List");
    const std::string oldLast = ReadFileBytes(program / "Kelvaton.Last");

    WindowOptions o;
    o.Dialogs = &Dialogs;
    o.StateFolder = program;
    o.DataFolder = data;
    o.CompletionMs = 0;
    Form = std::make_unique<TForm1>(std::move(o));
    Form->show();
    ASSERT_EQ(Form->Playlist().Count(), 2);
    for (const PlaylistEntry& e : SomeRows(5))
        Form->Playlist().Append(e);
    Form->EqSliders[0]->setValue(-250);
    Form->ShowItem(4);

    std::string why;
    if (!GetParam().Harm(program, mount, why))
        GTEST_SKIP() << why;
    // The folder where the files were, whatever took its place.
    const fs::path oldFolder = fs::is_directory(Folder / "moved") ? Folder / "moved" : program;

    EXPECT_TRUE(Form->close()) << "Quit ends the program";
    EXPECT_TRUE(Dialogs.TextsOf("error").empty()) << Dialogs.TextsOf("error")[0];
    std::vector<PlaylistEntry> all = SomeRows(2);
    for (const PlaylistEntry& e : SomeRows(5))
        all.push_back(e);
    WriteRows(Folder / "expected.lst", all);
    EXPECT_EQ(ReadFileBytes(data / "Kelvaton.List"), ReadFileBytes(Folder / "expected.lst"));
    const std::optional<LastState> saved = ReadLastState(data / "Kelvaton.Last");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->EqPos[0], -250);
    EXPECT_EQ(saved->SelIndex, 4);
    if (GetParam().OldFilesStay) {
        EXPECT_EQ(ReadFileBytes(oldFolder / "Kelvaton.List"), oldList) << "the last run's list is whole";
        EXPECT_EQ(ReadFileBytes(oldFolder / "Kelvaton.Last"), oldLast) << "the last run's state is whole";
    }
    for (const fs::path& folder : {oldFolder, data}) {
        if (!fs::is_directory(folder))
            continue;
        for (const std::string& name : FilesIn(folder)) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << (folder / name);
        }
    }

    // The next start reads what this run wrote, from where the start-up looks, also when the older
    // files beside the program could still be read; and it saves there again.
    Form.reset();
    Dialogs.Messages.clear();
    const fs::path chosen = ChooseStateFolder(program, data);
    EXPECT_EQ(chosen, data);
    OpenIn(chosen);
    EXPECT_EQ(Form->Playlist().Count(), 7);
    EXPECT_EQ(Form->EqSliders[0]->value(), -250);
    EXPECT_EQ(Form->SelectedRow(), 4);
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());
    Form->Playlist().Append(SomeRows(1)[0]);
    EXPECT_TRUE(Form->close());
    Form.reset();
    EXPECT_EQ(ChooseStateFolder(program, data), data);
    OpenIn(ChooseStateFolder(program, data));
    EXPECT_EQ(Form->Playlist().Count(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Quit, QuitFaultTest,
    ::testing::Values(QuitFault{"ProgramFolderReadOnly", true,
                                [](const fs::path&, std::unique_ptr<TmpfsMount>& mount, std::string& why) {
                                    why = "cannot remount read-only";
                                    return mount->MakeReadOnly();
                                },
                                true},
                      QuitFault{"DiskFull", true,
                                [](const fs::path&, std::unique_ptr<TmpfsMount>& mount, std::string&) {
                                    mount->Fill();
                                    return true;
                                },
                                true},
                      // Without mount rights the nearest thing: root cannot write under a plain file.
                      QuitFault{"FileWhereTheProgramFolderWas", false,
                                [](const fs::path& program, std::unique_ptr<TmpfsMount>&, std::string&) {
                                    fs::rename(program, program.parent_path() / "moved");
                                    WriteFileBytes(program, "not a folder");
                                    return true;
                                },
                                true},
                      // The state file is written beside the program, the list cannot be: both go to the data
                      // folder, so the next start finds them together.
                      QuitFault{"FolderWhereTheListGoes", false,
                                [](const fs::path& program, std::unique_ptr<TmpfsMount>&, std::string&) {
                                    fs::remove(program / "Kelvaton.List");
                                    fs::create_directory(program / "Kelvaton.List");
                                    return true;
                                },
                                false}),
    CaseName());

// When the data folder cannot take the state either, the error is shown once and the program still
// ends; no file on disk is damaged.
TEST_F(FaultTest, StateThatCanBeWrittenNowhereIsShownOnceAndTheProgramEnds) {
    const fs::path program = Folder / "program";
    fs::create_directory(program);
    WriteRows(program / "Kelvaton.List", SomeRows(2));
    const std::string listBytes = ReadFileBytes(program / "Kelvaton.List");
    WindowOptions o;
    o.Dialogs = &Dialogs;
    o.StateFolder = program;
    o.DataFolder = Folder / "data" / "kelvaton";
    o.CompletionMs = 0;
    Form = std::make_unique<TForm1>(std::move(o));
    Form->show();
    ASSERT_EQ(Form->Playlist().Count(), 2);

    fs::rename(program, Folder / "moved");
    WriteFileBytes(program, "not a folder");
    WriteFileBytes(Folder / "data", "not a folder either");
    EXPECT_TRUE(Form->close());
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u) << "shown once";
    EXPECT_EQ(errors[0], "Cannot create file " + (Folder / "data" / "kelvaton" / "Kelvaton.Last").string() +
                             ": Not a directory");
    EXPECT_EQ(ReadFileBytes(Folder / "moved" / "Kelvaton.List"), listBytes);
    EXPECT_EQ(ReadFileBytes(program), "not a folder");
    EXPECT_EQ(ReadFileBytes(Folder / "data"), "not a folder either");
}

TEST_F(FaultTest, ListFileThatCannotBeReplacedWithNoDataFolderIsShownOnceAndTheProgramEnds) {
    Open();
    for (const PlaylistEntry& e : SomeRows(3))
        Form->Playlist().Append(e);
    fs::create_directory(Folder / "Kelvaton.List"); // a folder where the list file goes
    EXPECT_TRUE(Form->close());
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot create file " + (Folder / "Kelvaton.List").string() + ": Is a directory");
    EXPECT_EQ(FilesIn(Folder.path()),
              (std::vector<std::string>{"Kelvaton.Last", "Kelvaton.List", "Kelvaton.Settings"}))
        << "no temporary file is left behind";
}

// A full disk, as far as the program can tell: every write beyond a few hundred bytes fails with
// "File too large" (the file-size limit; its signal ignored so that the write reports the error).
// The limit holds for every folder, the data folder too.
class DiskFull {
public:
    explicit DiskFull(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &Old);
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFull() {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

TEST_F(FaultTest, DiskFullWhileWritingListsKeepsTheOldFiles) {
    WriteRows(Folder / "Kelvaton.List", SomeRows(2));
    const std::string lastRun = ReadFileBytes(Folder / "Kelvaton.List");
    WindowOptions o;
    o.Dialogs = &Dialogs;
    o.StateFolder = Folder.path();
    o.DataFolder = Folder / "data";
    o.CompletionMs = 0;
    Form = std::make_unique<TForm1>(std::move(o));
    for (const PlaylistEntry& e : SomeRows(200))
        Form->Playlist().Append(e);
    const fs::path saved = Folder / "mine.lst";
    WriteFileBytes(saved, "an older list\r\n");
    DiskFull full(1000);
    Dialogs.FileAnswers.push_back({QString::fromStdString(saved.string())});
    Form->Guard([&] { Form->btnSaveClick(); });
    ASSERT_EQ(Dialogs.TextsOf("error").size(), 1u);
    EXPECT_EQ(Dialogs.TextsOf("error")[0], "Cannot write file " + saved.string() + ": File too large");
    EXPECT_EQ(ReadFileBytes(saved), "an older list\r\n") << "the old file is kept whole";

    // Closing: the 60-byte state file fits, the list fits nowhere; shown once, and the program ends.
    EXPECT_TRUE(Form->close());
    ASSERT_EQ(Dialogs.TextsOf("error").size(), 2u);
    EXPECT_EQ(Dialogs.TextsOf("error")[1],
              "Cannot write file " + (Folder / "data" / "Kelvaton.List").string() + ": File too large");
    EXPECT_EQ(ReadFileBytes(Folder / "Kelvaton.List"), lastRun) << "the last run's list is kept whole";
    EXPECT_EQ(FilesIn(Folder.path()),
              (std::vector<std::string>{"Kelvaton.Last", "Kelvaton.List", "data", "mine.lst"}))
        << "no temporary file is left behind";
    EXPECT_EQ(FilesIn(Folder / "data"), (std::vector<std::string>{"Kelvaton.Last", "Kelvaton.Settings"}));
}

// A save cut short by a crash leaves its temporary file beside the target; the next save through the
// window, Save list or Quit, removes it.
TEST_F(FaultTest, LeftoversOfACrashedSaveAreGoneAfterTheNextSave) {
    Open();
    for (const PlaylistEntry& e : SomeRows(3))
        Form->Playlist().Append(e);
    const fs::path mine = Folder / "mine.lst";
    for (const char* name : {"mine.lst.tmp-a1B2c3", "Kelvaton.List.tmp-Q9w8E7", "Kelvaton.Last.tmp-000000"})
        WriteFileBytes(Folder / name, "half a save");
    Dialogs.FileAnswers.push_back({QString::fromStdString(mine.string())});
    Form->btnSave->click();
    EXPECT_EQ(FilesIn(Folder.path()),
              (std::vector<std::string>{"Kelvaton.Last.tmp-000000", "Kelvaton.List.tmp-Q9w8E7", "mine.lst"}));
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(FilesIn(Folder.path()),
              (std::vector<std::string>{"Kelvaton.Last", "Kelvaton.List", "Kelvaton.Settings", "mine.lst"}));
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());
}

// ---- A list of ten thousand files that do not exist ------------------------------------------------

TEST_F(FaultTest, TenThousandMissingFilesAreSteppedThroughOneBoxAtATime) {
    std::vector<PlaylistEntry> rows = SomeRows(10000);
    for (PlaylistEntry& e : rows)
        e.Path = (Folder / "nowhere" / (e.Number + ".mp3")).string();
    WriteRows(Folder / "Kelvaton.List", rows);
    const std::string listBytes = ReadFileBytes(Folder / "Kelvaton.List");
    Open();
    Form->show();
    ASSERT_EQ(Form->Playlist().Count(), 10000);

    // Each error box stays open for a while; meanwhile the timer ticks and the window paints, but no
    // second box opens and no other row starts.
    int open = 0, mostOpen = 0;
    std::vector<int> rowWhenShown;
    Dialogs.OnError = [&] {
        ++open;
        mostOpen = std::max(mostOpen, open);
        rowWhenShown.push_back(Form->PlayIndex());
        const int row = Form->PlayIndex();
        WaitUntil([] { return false; }, std::chrono::milliseconds(250));
        EXPECT_EQ(Form->PlayIndex(), row) << "no row starts while a box is open";
        --open;
    };
    DoubleClick(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() >= 12; }, std::chrono::seconds(60)));
    EXPECT_EQ(mostOpen, 1) << "error boxes never stack";
    for (std::size_t i = 0; i < rowWhenShown.size(); ++i)
        EXPECT_EQ(rowWhenShown[i], static_cast<int>(i)) << "one box per row, in order";
    // The window answers while it steps, and Stop, clicked between two boxes, stops it.
    Form->btnStop->click();
    const std::size_t boxesAtStop = Dialogs.TextsOf("error").size();
    const int rowAtStop = Form->PlayIndex();
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), boxesAtStop) << "no box after Stop";
    EXPECT_EQ(Form->PlayIndex(), rowAtStop);
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Can't open file : " + rows[0].Path + " . - ", 0), 0u) << errors[0];

    // The list survives the ordeal whole.
    Dialogs.OnError = nullptr;
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(ReadFileBytes(Folder / "Kelvaton.List"), listBytes);
}

// Under "Repeat list" a list whose every file is missing would show error boxes for good: once every
// row has failed, one after another, the player stops and says so. Stop clicked while a box is open
// stops as well.
TEST_F(FaultTest, AListOfUnplayableFilesStopsOnceEveryRowHasFailed) {
    Open();
    Form->show();
    for (const char* name : {"a.mp3", "b.wav", "c.mp3"}) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Gone");
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
    }
    DoubleClick(1);
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.TextsOf("information").empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"None of the songs can be played !"});
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 3u) << "each row once";
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 3u) << "and no box after the message";
    EXPECT_EQ(Dialogs.TextsOf("information").size(), 1u);
    EXPECT_FALSE(Form->Player->Enabled());

    // Play tries again; Stop clicked in the first box ends it there.
    Dialogs.OnError = [&] { Form->btnStop->click(); };
    Form->btnPlay->click();
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 4u);
    EXPECT_EQ(Dialogs.TextsOf("information").size(), 1u);
}

} // namespace
} // namespace kelvaton::test

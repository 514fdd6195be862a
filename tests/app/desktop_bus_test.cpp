// The player on the session bus, driven with dbus-send as a desktop or playerctl drives it: the
// window's controls follow every call, the properties describe the window, and a change made in
// the window is announced.

#include "BusFixture.h"
#include "app/Pictures.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <gmock/gmock.h>

namespace kelvaton::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Records what the player announces on the bus, received on a connection of its own.
class Announcements : public QObject {
    Q_OBJECT
public:
    // Both lists grow in order of arrival and only while the event loop runs, so a test has to
    // wait with WaitUntil before it looks for a new entry.
    std::vector<QVariantMap> Changes;
    std::vector<qlonglong> Seeks;

    // The name must differ from the fixture's connection and from other listeners: connectToBus
    // hands back the existing connection when a name is already in use.
    Announcements(const QString& address, const QString& name) : Name(name) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, Name);
        // The slots are found by their text and must fit the D-Bus signature of the signal. A
        // changed parameter type still compiles and shows only at run time, as announcements that
        // do not arrive.
        bus.connect(PlayerServiceName, PlayerObjectPath, "org.freedesktop.DBus.Properties",
                    "PropertiesChanged", this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(PlayerServiceName, PlayerObjectPath, PlayerInterface, "Seeked", this,
                    SLOT(OnSeeked(qlonglong)));
        // A round trip to the bus: the match rules above are in place once it has answered.
        bus.interface()->isServiceRegistered(PlayerServiceName);
    }
    // The constructor's QDBusConnection was only a handle; the named connection stays open until
    // it is dropped here.
    ~Announcements() override { QDBusConnection::disconnectFromBus(Name); }

    // True when some announcement set property to value.
    bool Announced(const QString& property, const QVariant& value) const {
        // An invalid value, as from {}, matches whatever was announced for the property. The whole
        // history is searched, so an announcement made before the step under test counts too.
        for (const QVariantMap& c : Changes)
            if (c.contains(property) && (!value.isValid() || c.value(property) == value))
                return true;
        return false;
    }

public Q_SLOTS:
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        // Every interface of the object sends its changes through this one signal, so those of the
        // other interfaces are dropped here.
        if (interface == PlayerInterface)
            Changes.push_back(changed);
    }
    void OnSeeked(qlonglong position) { Seeks.push_back(position); }

private:
    QString Name;
};

class DesktopBusTest : public BusTest {
protected:
    // Adds a row for a sine WAV of the given length.
    std::string AddSong(const std::string& name, double seconds, double frequency = 1000) {
        // Row fills in a path under /music, which is replaced by that of the file just written.
        // The Time text says three seconds whatever `seconds` is; the metadata test gets its
        // 3000000 µs from that text, not from the file. The returned path is what Playing gives
        // once the row plays.
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, "Artist " + name, "Title " + name);
        e.Path = path.string();
        e.Album = "Album " + name;
        e.Time = " 0:03.00";
        Form->Playlist().Append(e);
        return path.string();
    }
    std::string Playing() { return Form->Player->FileName(); }
};

TEST_F(DesktopBusTest, TransportCallsRunTheButtonsAndTheStatusFollows) {
    const std::string a = AddSong("a.wav", 3), b = AddSong("b.wav", 3), c = AddSong("c.wav", 3);
    EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Stopped\""));

    // Ok only says that the call was answered without an error. The window may act on it after the
    // reply, so the effect is awaited separately, here and in the tests below.
    ASSERT_TRUE(Call("Play").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->Enabled() && Playing() == a; }));
    EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayBe");
    EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Playing\""));

    ASSERT_TRUE(Call("Pause").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->Paused(); }));
    EXPECT_EQ(PictureName(Form->btnPause->icon()), "PauseBe");
    EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Paused\""));
    ASSERT_TRUE(Call("Play").Ok) << "Play resumes a paused row";
    ASSERT_TRUE(WaitUntil([&] { return !Form->Player->Paused(); }));
    EXPECT_EQ(Playing(), a);
    // PlayPause is called twice to cover both directions: it pauses the playing row, then lets it
    // go on.
    ASSERT_TRUE(Call("PlayPause").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->Paused(); }));
    ASSERT_TRUE(Call("PlayPause").Ok);
    ASSERT_TRUE(WaitUntil([&] { return !Form->Player->Paused(); }));

    // Next and Previous wrap around the list as the timer does at its end.
    const struct {
        const char* Member;
        int Row;
        std::string File;
    } steps[] = {{"Next", 1, b}, {"Next", 2, c}, {"Next", 0, a}, {"Previous", 2, c}, {"Previous", 1, b}};
    // Each step starts on the row the one before it left, so the table's order matters. From row
    // 0, Next goes to 1 and 2 and wraps to 0; the first Previous wraps back to 2, the second goes
    // to 1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Member);
        ASSERT_TRUE(Call(step.Member).Ok);
        // Index and file are awaited in one condition, so a moment when only one of them has
        // changed does not pass.
        ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == step.Row && Playing() == step.File; }));
        EXPECT_TRUE(Form->Player->Enabled());
    }

    // Checked the moment the call has run: the player sometimes reports a row stopped early as
    // played to its end, and the window's timer then moves on to the next one.
    ASSERT_TRUE(Call("Stop").Ok);
    ASSERT_TRUE(WaitUntil(
        [&] { return !Form->Player->Enabled() && PictureName(Form->btnStop->icon()) == "StopBe"; }));
}

TEST_F(DesktopBusTest, SeekAndSetPositionMoveThePositionBarAndAreAnnounced) {
    AddSong("a.wav", 4, 440);
    AddSong("b.wav", 1, 880);
    // Listening starts before Play, so that the count of Seeked signals below covers the whole
    // run.
    Announcements heard(Address, "kelvaton-listener-seek");
    ASSERT_TRUE(Call("Play").Ok);
    // Play is answered before the file is necessarily open; a seek makes sense only once the
    // player itself reports that it can.
    ASSERT_TRUE(WaitUntil([&] { return Get("CanSeek").find("true") != std::string::npos; }));

    // The track id ends in the row's index, counted from 0, and the position is in microseconds:
    // 2500000 is 2.5 s of the 4 s file.
    ASSERT_TRUE(Call("SetPosition", {"objpath:/org/kelvaton/Track/0", "int64:2500000"}).Ok);
    ASSERT_TRUE(WaitUntil([&] { return !heard.Seeks.empty(); }));
    EXPECT_NEAR(heard.Seeks.back() / 1e6, 2.5, 0.1);
    ASSERT_EQ(heard.Seeks.size(), 1u) << "one seek, one Seeked";
    // The bar is 4 ms a step; on a busy machine playing goes on a little before it is read.
    EXPECT_NEAR(Form->TrackTime->value(), 625, 25) << "the bar moved to the new place";

    // Seek is relative: 2.5 s less 1.5 s gives 1.0 s. The tolerance is wider than for SetPosition
    // because the tone plays on between the two calls and shifts the starting point.
    ASSERT_TRUE(Call("Seek", {"int64:-1500000"}).Ok);
    ASSERT_TRUE(WaitUntil([&] { return heard.Seeks.size() == 2; }));
    EXPECT_NEAR(heard.Seeks.back() / 1e6, 1.0, 0.3);
    const std::string position = Get("Position");
    ASSERT_THAT(position, HasSubstr("int64 "));
    // Skips the six characters of "int64 "; stoll then stops at the first character that is no
    // digit. Running dbus-send takes time while the tone plays, hence the full second of
    // tolerance.
    EXPECT_NEAR(std::stoll(position.substr(position.find("int64 ") + 6)) / 1e6, 1.0, 1.0);

    // Another row's id: nothing moves.
    ASSERT_TRUE(Call("SetPosition", {"objpath:/org/kelvaton/Track/1", "int64:100000"}).Ok);
    // Past the end: the next row.
    ASSERT_TRUE(Call("Seek", {"int64:60000000"}).Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }));
    // Still two: neither the call with the other row's id nor the jump to the next row announced a
    // seek. Counting after the row has changed gives a stray signal time to arrive.
    EXPECT_EQ(heard.Seeks.size(), 2u);
}

TEST_F(DesktopBusTest, VolumeAndLoopStatusSetTheControlsAndReadBack) {
    AddSong("a.wav", 3);
    const struct {
        const char* Property;
        const char* Value;    // as dbus-send writes it
        const char* ReadBack; // in dbus-send's reply
        // Tells whether the window's own control has followed. The master slider runs downwards,
        // from 0 to -100 for full volume, so 0.37 on the bus is -37 on the slider, and 1.5 is held
        // at -100 and read back as 1.
        std::function<bool(TForm1&)> Control;
    } cases[] = {
        {"Volume", "variant:double:0.37", "double 0.37",
         [](TForm1& f) { return f.trkMasterVol->value() == -37; }},
        {"Volume", "variant:double:1.5", "double 1",
         [](TForm1& f) { return f.trkMasterVol->value() == -100; }},
        {"LoopStatus", "variant:string:Track", "\"Track\"",
         [](TForm1& f) { return f.Player->Loop() && PictureName(f.btnLoop->icon()) == "LoopBe"; }},
        {"LoopStatus", "variant:string:None", "\"None\"",
         [](TForm1& f) { return !f.Player->Loop() && PictureName(f.btnLoop->icon()) == "LoopKi"; }},
    };
    // The cases build on each other: None has a loop to switch off only because Track came before
    // it, and the label checked after the loop shows what the last Volume case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Property) + " " + c.Value);
        ASSERT_TRUE(Set(c.Property, c.Value).Ok);
        ASSERT_TRUE(WaitUntil([&] { return c.Control(*Form); }));
        EXPECT_THAT(Get(c.Property), HasSubstr(c.ReadBack));
    }
    EXPECT_EQ(Form->lblMasterVol->text().toStdString(), "100%") << "the slider's own handler ran";
}

TEST_F(DesktopBusTest, MetadataAndPositionDescribeTheCurrentRow) {
    // Asked while the list is still empty, when there is no row to describe.
    EXPECT_THAT(Get("Metadata"), HasSubstr("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    AddSong("a.wav", 3);
    const std::string b = AddSong("b.wav", 3);
    // Makes row 1 current without playing it, so the metadata has to come from the playlist's row
    // and not from an open file.
    Form->SetPlayIndex(1);
    const std::string before = Get("Metadata");
    EXPECT_THAT(before, HasSubstr("object path \"/org/kelvaton/Track/1\""));
    EXPECT_THAT(before, HasSubstr("string \"Title b.wav\""));
    EXPECT_THAT(before, HasSubstr("string \"Album b.wav\""));
    // dbus-send spreads the array over several lines, so the pattern allows white space between
    // its parts. The artist has to be a list, even with one name.
    EXPECT_THAT(before, ContainsRegex(R"("xesam:artist"\s+variant\s+array \[\s+string "Artist b.wav")"));
    EXPECT_THAT(before, HasSubstr("string \"file://" + b + "\""));
    EXPECT_THAT(before, HasSubstr("int64 3000000")) << "the length of the row's Time text";

    ASSERT_TRUE(Call("Play").Ok);
    // The player counts in finer units than the bus: 5000000 here and the 500000 µs expected below
    // are the same half second. Playing on in between can only raise the second reading.
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() > 5000000; }));
    const std::string position = Get("Position");
    ASSERT_THAT(position, HasSubstr("int64 "));
    EXPECT_GE(std::stoll(position.substr(position.find("int64 ") + 6)), 500000);
    EXPECT_THAT(Get("Metadata"), HasSubstr("int64 3000000"));
}

TEST_F(DesktopBusTest, ChangesMadeInTheWindowAreAnnounced) {
    AddSong("a.wav", 3);
    Announcements heard(Address, "kelvaton-listener-window");
    Form->btnLoop->click();
    ASSERT_TRUE(WaitUntil([&] { return heard.Announced("LoopStatus", "Track"); }));
    // The slider's -30 is announced as 0.3, the bus's scale from 0 to 1.
    Form->trkMasterVol->setValue(-30);
    ASSERT_TRUE(WaitUntil([&] { return heard.Announced("Volume", 0.3); }));
    // Starts the row as a double click on it would, with no bus call involved.
    Form->ShowItem(0);
    Form->Guard([&] { Form->LwDblClick(); });
    ASSERT_TRUE(WaitUntil([&] { return heard.Announced("PlaybackStatus", "Playing"); }));
    Form->btnPause->click();
    ASSERT_TRUE(WaitUntil([&] { return heard.Announced("PlaybackStatus", "Paused"); }));
    // The empty value matches every position. Asked last, so that it covers the start, the playing
    // and the pause.
    EXPECT_FALSE(heard.Announced("Position", {})) << "the position is read, never announced";
}

TEST_F(DesktopBusTest, TheWindowsQuestionsAndRefusalsApplyAsForAClick) {
    // The list is empty, so Play ends in the window's message box instead of a playing row.
    ASSERT_TRUE(Call("Play").Ok) << "the caller is answered before the box shows";
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.TextsOf("information").empty(); }));
    EXPECT_EQ(Dialogs.TextsOf("information").back(), "Not loaded songs !");

    // Set before the call, because the scripted person must have the answer ready when the
    // question comes.
    Dialogs.Answers = {Answer::No};
    ASSERT_TRUE(Send("org.mpris.MediaPlayer2.Quit").Ok);
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.TextsOf("confirm").empty(); }));
    EXPECT_EQ(Dialogs.TextsOf("confirm").back(), "Quit ?");
    EXPECT_TRUE(Form->isVisible()) << "No keeps the window";

    Form->showMinimized();
    ASSERT_TRUE(Send("org.mpris.MediaPlayer2.Raise").Ok);
    ASSERT_TRUE(WaitUntil([&] { return !Form->isMinimized(); }));

    // Identity and DesktopEntry belong to the root interface, while Get asks the player's
    // interface unless told otherwise.
    EXPECT_THAT(Get("Identity", "org.mpris.MediaPlayer2"), HasSubstr("\"Kelvaton\""));
    EXPECT_THAT(Get("DesktopEntry", "org.mpris.MediaPlayer2"), HasSubstr("\"kelvaton\""));
}

TEST_F(DesktopBusTest, OpenUriAddsALocalFileAsAddFileAndRefusesEverythingElse) {
    WriteSineWav(Folder / "song.wav", 44100, 2, 16, 2, 660, 0.5);
    std::filesystem::create_directories(Folder / "dir");
    // One entry for each reason to refuse: a scheme other than file, a foreign host, a file that
    // does not exist, a folder, and no scheme at all. The second and the last name the existing
    // song.wav, so it is the form of the address that fails.
    const QString refused[] = {
        "http://localhost/song.wav",
        "file://elsewhere" + QString::fromStdString((Folder / "song.wav").string()),
        "file://" + QString::fromStdString((Folder / "missing.wav").string()),
        "file://" + QString::fromStdString((Folder / "dir").string()),
        QString::fromStdString((Folder / "song.wav").string()), // a path is no URI
    };
    for (const QString& uri : refused) {
        SCOPED_TRACE(uri.toStdString());
        const Reply r = Call("OpenUri", {"string:" + uri});
        // The address is checked before the reply goes out, so the caller gets the error itself
        // and no waiting is needed.
        EXPECT_FALSE(r.Ok);
        EXPECT_THAT(r.Text, HasSubstr("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    EXPECT_EQ(Form->Playlist().Count(), 0);

    // With a row already in the list, the new file has to land at index 1 and be the one that
    // plays, not simply the first row.
    Form->Playlist().Append(Row(1));
    ASSERT_TRUE(
        Call("OpenUri", {"string:file://" + QString::fromStdString((Folder / "song.wav").string())}).Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->Playlist().Count() == 2; }));
    // The new row plays (checked at once: a timer tick could already move on after a last row).
    ASSERT_TRUE(WaitUntil([&] {
        return Form->Playlist().Count() == 2 && Form->PlayIndex() == 1 && Form->Player->Enabled() &&
               Playing() == (Folder / "song.wav").string();
    }));
    const PlaylistEntry& row = Form->Playlist().Row(1);
    // NumberText pads the number to four characters.
    EXPECT_EQ(row.Number, "   2");
    EXPECT_EQ(row.Artist, "song") << "named as Add file names an untagged file";
}

TEST_F(DesktopBusTest, ASecondStartHandsItsFilesToTheFirstAndEnds) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    WriteSineWav(Folder / "first.wav", 44100, 2, 16, 3, 523, 0.5);
    std::filesystem::create_directories(Folder / "more" / "sub");
    WriteSineWav(Folder / "more" / "sub" / "deep.wav", 44100, 2, 16, 1, 880, 0.5);
    Form->Playlist().Append(Row(1));

    // Counted in frames. Sound recorded before the second start lies below this mark and cannot
    // pass for the new tone.
    const std::size_t mark = monitor.FrameCount();
    // A relative path (of the second start's own folder), a folder, and a web address it refuses.
    const Reply second =
        Run(QStringLiteral(KELVATON_EXE),
            {"first.wav", QString::fromStdString((Folder / "more").string()), "http://localhost/x.mp3"},
            QString::fromStdString(Folder.path().string()));
    // The refused web address is reported but does not make the start fail: the exit code stays 0
    // and the other arguments are handed over.
    ASSERT_TRUE(second.Ok) << second.Text;
    EXPECT_THAT(second.Text, HasSubstr("not a local file or folder: http://localhost/x.mp3"));

    // Three rows: the one there before, first.wav, and deep.wav found two folders down. Playing
    // starts at the first new row, index 1.
    ASSERT_TRUE(WaitUntil(
        [&] { return Form->Playlist().Count() == 3 && Form->PlayIndex() == 1 && Form->Player->Enabled(); }));
    EXPECT_EQ(Playing(), (Folder / "first.wav").string());
    EXPECT_EQ(Form->Playlist().Row(1).Path, (Folder / "first.wav").string());
    EXPECT_EQ(Form->Playlist().Row(1).Artist, "first") << "a file as Add file adds it";
    EXPECT_EQ(Form->Playlist().Row(2).Artist, "deep.wav") << "a folder as Add dir adds it";
    EXPECT_EQ(Form->Playlist().Row(2).Number, "   3");
    // The first file is heard: 523 Hz at the 10 % master.
    EXPECT_TRUE(monitor.WaitFor([&](const std::vector<std::int16_t>& s) {
        // The recording is interleaved stereo, so half the sample count is the frame count, in the
        // same unit as `mark`. The file's amplitude is 0.5; a plain tenth of it would be 0.05,
        // above the 0.03 asked for.
        return PeakToneAmplitude(s, 0, 523, 44100, mark, s.size() / 2) > 0.03;
    }));
}

TEST_F(DesktopBusTest, ASecondStartWithoutFilesOnlyRaisesTheWindow) {
    Form->showMinimized();
    const Reply second = Run(QStringLiteral(KELVATON_EXE), {});
    ASSERT_TRUE(second.Ok) << second.Text;
    ASSERT_TRUE(WaitUntil([&] { return !Form->isMinimized(); }));
    // Looked at only after the window is back up, when the second start's request has been carried
    // out: no row was added and nothing plays.
    EXPECT_EQ(Form->Playlist().Count(), 0);
    EXPECT_FALSE(Form->Player->Enabled());
}

} // namespace
} // namespace kelvaton::test

#include "desktop_bus_test.moc"

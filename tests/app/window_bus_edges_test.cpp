// The player on the session bus given what a hostile or careless client sends, and a world that is
// not ready: a row of megabytes, a start without a sound server, seeks to the ends of the 64-bit
// range and a flood of them. Driven through the real bus, with the real window behind it.

#include "BusFixture.h"
#include "app/MprisPlayer.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QSlider>
#include <climits>
#include <cstdint>
#include <gmock/gmock.h>
#include <optional>

namespace kelvaton::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class BusEdgesTest : public BusTest {
protected:
    // Adds a row for a sine WAV of the given length.
    std::string AddSong(const std::string& name, double seconds, double frequency = 1000) {
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, "Artist " + name, "Title " + name);
        e.Path = path.string();
        Form->Playlist().Append(e);
        return path.string();
    }
    std::string Playing() { return Form->Player->FileName(); }
    // The position the player reports, in seconds.
    double Seconds() { return static_cast<double>(Form->Player->GetPosition()) / 1e7; }
    // What the window announced with Seeked, in microseconds, in order.
    std::vector<qlonglong> Seeks;
    void ListenForSeeks() {
        QObject::connect(&Desktop->Player(), &MprisPlayer::Seeked, Form.get(),
                         [this](qlonglong position) { Seeks.push_back(position); });
    }
};

// ---- A row of megabytes -------------------------------------------------------------------------

TEST_F(BusEdgesTest, ARowOfMegabytesKeepsTheMetadataSmallAndTheWindowAnswering) {
    // What a crash can leave as the last-list file: megabytes of zero bytes, one row whose path is
    // all of them; with texts of a megabyte after it.
    const std::string zeros(4 << 20, '\0');
    const std::string title(1 << 20, 't');
    WriteFileBytes(Folder / "Kelvaton.List",
                   zeros + "\r\n   1\r\nartist\r\n" + title + "\r\nalbum\r\nsongs\r\n 0:03.00\r\n   1\r\n");
    Form->Guard([&] { Form->StartLoadList(); });
    ASSERT_EQ(Form->Playlist().Count(), 1);
    ASSERT_EQ(Form->Playlist().Row(0).Path.size(), zeros.size());
    Form->SetPlayIndex(0);

    // The reply is dbus-send's text of the metadata: small, without a file URL for a path that
    // names no file, the texts cut, the row's other fields all there.
    const std::string metadata = Get("Metadata");
    EXPECT_LT(metadata.size(), 32u * 1024) << "the whole path or title went out";
    EXPECT_THAT(metadata, Not(HasSubstr("xesam:url")));
    EXPECT_THAT(metadata, HasSubstr("string \"" + std::string(4096, 't') + "\""))
        << "cut as the list shows it";
    EXPECT_THAT(metadata, HasSubstr("string \"album\""));
    EXPECT_THAT(metadata, HasSubstr("int64 3000000"));
    // The window goes on answering: its ticks do not rebuild all that.
    for (int i = 0; i < 5; ++i)
        EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Stopped\""));

    // The row's path changed under the same row and texts: the metadata follows. A path names a
    // file up to the system's longest path, and only without a NUL byte.
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'd');
    const struct {
        const char* Name;
        std::string Path;
        bool HasUrl;
    } paths[] = {
        {"the longest path", longest, true},
        {"one byte longer", longest + "d", false},
        {"a NUL byte inside", std::string("/music/a\0b.wav", 14), false},
        {"an ordinary path", "/music/b.wav", true},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.Name);
        Form->Playlist().SetField(0, PlaylistField::Path, p.Path);
        const std::string now = Get("Metadata");
        EXPECT_EQ(now.find("xesam:url") != std::string::npos, p.HasUrl);
        if (p.HasUrl) {
            EXPECT_THAT(now, HasSubstr("string \"file://" + p.Path + "\""));
        }
    }
    Form->Playlist().SetField(0, PlaylistField::Title, "Another");
    EXPECT_THAT(Get("Metadata"), HasSubstr("string \"Another\"")) << "a changed text is seen";
}

// ---- A start without a sound server -------------------------------------------------------------

class NoServerAtStartBusTest : public BusEdgesTest {
protected:
    std::optional<PrivateSoundServer> Server;
    void OpenWindow() override {
        Server.emplace(); // the window's server from here on, stopped before the window opens
        Server->Stop();
        BusEdgesTest::OpenWindow();
    }
};

TEST_F(NoServerAtStartBusTest, AfterAFailedStartTheStatusIsStoppedAndPlayStartsTheRow) {
    AddSong("a.wav", 30, 1000);
    Form->trkMasterVol->setValue(-100);
    // Play and PlayPause each fail as the Play button would while there is no server, and each
    // plays the row as the button does once there is one again.
    for (const char* member : {"Play", "PlayPause"}) {
        SCOPED_TRACE(member);
        Server->Stop();
        const std::size_t errors = Dialogs.TextsOf("error").size();
        ASSERT_TRUE(Call(member).Ok);
        ASSERT_TRUE(WaitUntil([&] { return Dialogs.TextsOf("error").size() > errors; }));
        EXPECT_EQ(Dialogs.TextsOf("error").back().rfind("Can't render audio output.", 0), 0u)
            << Dialogs.TextsOf("error").back();
        EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Stopped\"")) << "nothing plays";

        ASSERT_TRUE(Server->Start());
        MonitorRecorder rec("kelvaton_own.monitor");
        const std::size_t mark = rec.FrameCount();
        ASSERT_TRUE(Call(member).Ok);
        EXPECT_TRUE(rec.WaitFor([&](const std::vector<std::int16_t>& s) {
            return PeakToneAmplitude(s, 0, 1000, 44100, mark, s.size() / 2) > 0.3;
        })) << "the row is heard on the server that came";
        EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Playing\""));
        EXPECT_EQ(Dialogs.TextsOf("error").size(), errors + 1);
        ASSERT_TRUE(Call("Stop").Ok);
        ASSERT_TRUE(WaitUntil([&] { return !Form->Player->Enabled(); }));
    }
}

// ---- Seek, SetPosition and Volume at their edges ---------------------------------------------------

TEST_F(BusEdgesTest, SeeksAtTheEndsOfTheRangeAndValuesPastTheRowGoWhereTheyShould) {
    const std::string a = AddSong("a.wav", 30, 440), b = AddSong("b.wav", 30, 880);
    ListenForSeeks();
    Form->trkMasterVol->setValue(-37);
    enum class Outcome { NextRow, RowStart, Ignored };
    const struct {
        const char* Name;
        QString Member; // a Player method, or a property to set ("=Volume")
        QStringList Arguments;
        Outcome Expected;
    } cases[] = {
        {"Seek(INT64_MAX)", "Seek", {"int64:9223372036854775807"}, Outcome::NextRow},
        {"Seek(10^18 us)", "Seek", {"int64:1000000000000000000"}, Outcome::NextRow},
        {"Seek(INT64_MIN)", "Seek", {"int64:-9223372036854775808"}, Outcome::RowStart},
        {"Seek(-10^18 us)", "Seek", {"int64:-1000000000000000000"}, Outcome::RowStart},
        {"SetPosition(INT64_MAX)",
         "SetPosition",
         {"objpath:/org/kelvaton/Track/0", "int64:9223372036854775807"},
         Outcome::Ignored},
        {"SetPosition(2^64 / 10 us), 4 in 100-ns units when wrapped",
         "SetPosition",
         {"objpath:/org/kelvaton/Track/0", "int64:1844674407370955162"},
         Outcome::Ignored},
        {"SetPosition(1 us past the end)",
         "SetPosition",
         {"objpath:/org/kelvaton/Track/0", "int64:30000001"},
         Outcome::Ignored},
        {"Volume NaN", "=Volume", {"variant:double:nan"}, Outcome::Ignored},
    };
    // Each case is checked with EXPECT: one that fails leaves the others to be tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Row 0 plays, 5 s in.
        if (Form->PlayIndex() != 0 || !Form->Player->Enabled()) {
            Form->SetPlayIndex(0);
            Form->Guard([&] { Form->btnPlayClick(); });
        }
        ASSERT_TRUE(WaitUntil([&] { return Get("CanSeek").find("true") != std::string::npos; }));
        const std::size_t seeks = Seeks.size();
        ASSERT_TRUE(Call("SetPosition", {"objpath:/org/kelvaton/Track/0", "int64:5000000"}).Ok);
        ASSERT_TRUE(WaitUntil([&] { return Seeks.size() == seeks + 1; }));
        ASSERT_NEAR(Seconds(), 5, 1);

        const Reply r = c.Member.startsWith('=') ? Set(c.Member.mid(1), c.Arguments.front())
                                                 : Call(c.Member, c.Arguments);
        ASSERT_TRUE(r.Ok) << r.Text;
        switch (c.Expected) {
        case Outcome::NextRow:
            EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1 && Playing() == b; }));
            EXPECT_EQ(Seeks.size(), seeks + 1) << "no Seeked for a new row";
            break;
        case Outcome::RowStart:
            EXPECT_TRUE(WaitUntil([&] { return Seeks.size() == seeks + 2; }));
            EXPECT_LT(Seeks.back(), 500000);
            EXPECT_EQ(Form->PlayIndex(), 0);
            EXPECT_EQ(Playing(), a);
            break;
        case Outcome::Ignored:
            // Calls run in the order they came: once the Loop button has followed the next one,
            // this one has been handled.
            ASSERT_TRUE(Set("LoopStatus", "variant:string:Track").Ok);
            ASSERT_TRUE(WaitUntil([&] { return Form->Player->Loop(); }));
            ASSERT_TRUE(Set("LoopStatus", "variant:string:Playlist").Ok);
            ASSERT_TRUE(WaitUntil([&] { return !Form->Player->Loop(); }));
            EXPECT_EQ(Seeks.size(), seeks + 1);
            EXPECT_EQ(Form->PlayIndex(), 0);
            EXPECT_GT(Seconds(), 4) << "the row did not restart";
            EXPECT_EQ(Form->trkMasterVol->value(), -37);
            break;
        }
    }
}

TEST_F(BusEdgesTest, AThousandSeeksForthAndBackEndWhereTheyBegan) {
    const std::string a = AddSong("a.wav", 30, 440);
    AddSong("b.wav", 30, 880);
    AddSong("c.wav", 30, 660);
    ListenForSeeks();
    ASSERT_TRUE(Call("Play").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Get("CanSeek").find("true") != std::string::npos; }));
    ASSERT_TRUE(Call("SetPosition", {"objpath:/org/kelvaton/Track/0", "int64:2000000"}).Ok);
    ASSERT_TRUE(WaitUntil([&] { return Seeks.size() == 1; }));

    // A client of its own on the bus sends them as fast as it can, each call not waiting for the
    // one before.
    const QString name = QStringLiteral("kelvaton-seeker");
    QDBusConnection seeker = QDBusConnection::connectToBus(Address, name);
    ASSERT_TRUE(seeker.isConnected());
    constexpr int calls = 1000;
    int answered = 0;
    const auto begun = std::chrono::steady_clock::now();
    const double from = Seconds();
    for (int i = 0; i < calls; ++i) {
        QDBusMessage seek =
            QDBusMessage::createMethodCall(PlayerServiceName, PlayerObjectPath, PlayerInterface, "Seek");
        seek << qlonglong(i % 2 == 0 ? 1000000 : -1000000);
        auto* watcher = new QDBusPendingCallWatcher(seeker.asyncCall(seek), Form.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, Form.get(),
                         [&answered](QDBusPendingCallWatcher* w) {
                             ++answered;
                             w->deleteLater();
                         });
    }
    ASSERT_TRUE(WaitUntil([&] { return answered == calls && Seeks.size() == calls + 1u; }))
        << answered << " answered, " << Seeks.size() - 1 << " seeks";
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    const double to = Seconds();
    QDBusConnection::disconnectFromBus(name);
    std::printf("from %.3f s to %.3f s in %.3f s, row %d\n", from, to, elapsed, Form->PlayIndex());

    // Where the last seek left it: where it began, plus what played meanwhile.
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_EQ(Playing(), a);
    EXPECT_GT(to, from - 0.5);
    EXPECT_LT(to, from + elapsed + 0.5);
}

} // namespace
} // namespace kelvaton::test

// The order of play from the list's menu: "Repeat list" or "Stop at end", and "Shuffle"; heard at
// the private sound server, read and set on the private session bus (dbus-send and playerctl), and
// kept between runs in "Kelvaton.Settings".

#include "BusFixture.h"
#include "app/OrderSettings.h"
#include "app/Pictures.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace kelvaton::test {
namespace {

using ::testing::HasSubstr;

// Rows of sine WAV files of their own tone each, in a window's list.
void AddTone(TForm1& form, const std::filesystem::path& folder, const std::string& name, double seconds,
             double frequency, unsigned rate = 44100) {
    // The row's Path must be the very string the player later gives as FileName, since the tests
    // compare the two to tell which row is playing.
    const auto path = folder / name;
    WriteSineWav(path, rate, 2, 16, seconds, frequency, 0.5);
    PlaylistEntry e;
    e.Path = path.string();
    // Count is read before the row is appended, so the first row gets number 1, the second 2.
    // LoadNumber below takes the same text.
    e.Number = NumberText(form.Playlist().Count() + 1);
    e.Artist = "Artist " + name;
    e.Title = "Title " + name;
    e.Album = "Ismeretlen";
    e.Songs = e.Artist + " - " + e.Title;
    // The same text for each row, whatever seconds says. The tests here go by the real length of
    // the sound and don't read it.
    e.Time = " 0:01.00";
    e.LoadNumber = e.Number;
    form.Playlist().Append(e);
}

// ---- The settings file ------------------------------------------------------------------------

TEST(OrderSettingsFileTest, WhatAFileHoldsGivesTheChoicesAndAnythingElseTheDefaults) {
    const OrderSettings defaults;
    // Members left out of the braces keep their own defaults, so this differs from defaults in the
    // list's end and Shuffle alone. The cases below show those defaults: every format on, peak
    // limiting off.
    const OrderSettings stopShuffled{ListEnd::StopAtEnd, true};
    struct Case {
        const char* What;
        std::string Text; // nullopt-like: "<none>" writes no file
        OrderSettings Expected;
    };
    // Each line of a file is judged by itself. In the case with unknown lines, order=backwards
    // changes nothing and the later order=stop-at-end still counts, while shuffle=yes leaves
    // Shuffle off. The case that begins with a zero byte gives its length explicitly, because a
    // string built from the bare literal would end at that byte and be the empty case again.
    const Case cases[] = {
        {"no file", "<none>", defaults},
        {"empty", "", defaults},
        {"both chosen", "order=stop-at-end\nshuffle=1\n", stopShuffled},
        {"CR LF, no last line end", "order=stop-at-end\r\nshuffle=1", stopShuffled},
        {"the defaults written out", "order=repeat-list\nshuffle=0\n", defaults},
        {"unknown lines and values ignored",
         "# mine\nvolume=3\norder=backwards\nshuffle=yes\norder=stop-at-end\n",
         {ListEnd::StopAtEnd, false}},
        {"bytes of something else", std::string("\0\xff\x01order=\n=1", 11), defaults},
        {"MP3 and WAV only",
         "order=repeat-list\nshuffle=0\nevery-format-and-tag=0\n",
         {ListEnd::RepeatList, false, false}},
        {"peaks limited", "limit-peaks=1\n", {ListEnd::RepeatList, false, true, true}},
        {"peaks clamped, written out", "limit-peaks=0\n", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A folder for each case, so no case reads a file that another one wrote.
        TempDir dir;
        const auto file = dir.path() / "Kelvaton.Settings";
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before ReadOrderSettings opens it.
        if (c.Text != "<none>")
            std::ofstream(file, std::ios::binary) << c.Text;
        EXPECT_EQ(ReadOrderSettings(file), c.Expected);
    }
    // What is encoded must decode to the same choices. The last two sets turn the third and fourth
    // members away from their defaults, so a member forgotten in either direction shows up here.
    const OrderSettings all[] = {defaults,
                                 stopShuffled,
                                 {ListEnd::RepeatList, true},
                                 {ListEnd::StopAtEnd, false},
                                 {ListEnd::StopAtEnd, true, false},
                                 {ListEnd::StopAtEnd, true, false, true}};
    for (const OrderSettings& s : all)
        EXPECT_EQ(DecodeOrderSettings(EncodeOrderSettings(s)), s);
}

// Opening a named pipe for reading normally blocks until someone opens it for writing. A reader
// that opened whatever has the name would hang the program at its start, and here it would hang
// the test.
TEST(OrderSettingsFileTest, AFolderOrANamedPipeInItsPlaceGivesTheDefaultsAtOnce) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    // An assertion that ends the test: without the pipe the check below would only repeat the case
    // of no file.
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(ReadOrderSettings(dir.path() / "folder"), OrderSettings{});
    EXPECT_EQ(ReadOrderSettings(dir.path() / "pipe"), OrderSettings{}) << "and no waiting for a writer";
}

// ---- The window ------------------------------------------------------------------------------

class OrderTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
    }
    // Form is empty when a test has closed its window for good, hence the check. Otherwise the
    // timer is stopped so that it moves the player no further while the fixture is taken down.
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
    // LwDblClick takes no row, it works on the selected one, so ShowItem has to come first.
    void DoubleClick(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }
};

TEST_F(OrderTest, TheMenuOffersRepeatListOrStopAtEndAndShuffleAfterItsOwnItems) {
    const QList<QAction*> items = Form->PopupMenuUgrik->actions();
    const auto at = items.indexOf(Form->RepeatList1);
    // indexOf gives -1 for an action that isn't in the menu, and items[at - 1] is read below, so
    // the test has to end here when the item is missing.
    ASSERT_GE(at, 2);
    EXPECT_GT(at, items.indexOf(Form->Gotonowplaying1));
    // This also guards the indexing that follows, which goes up to at + 5.
    ASSERT_EQ(items.size(), at + 6) << "the order items, then the formats switch, come last";
    EXPECT_TRUE(items[at - 1]->isSeparator());
    EXPECT_EQ(items[at]->text(), "Repeat list");
    EXPECT_EQ(items[at + 1], Form->StopAtEnd1);
    EXPECT_EQ(items[at + 1]->text(), "Stop at end");
    EXPECT_TRUE(items[at + 2]->isSeparator());
    EXPECT_EQ(items[at + 3], Form->Shuffle1);
    EXPECT_EQ(items[at + 3]->text(), "Shuffle");
    EXPECT_TRUE(items[at + 4]->isSeparator());
    EXPECT_EQ(items[at + 5], Form->EveryFormat1);

    EXPECT_TRUE(Form->RepeatList1->isChecked()) << "the default";
    EXPECT_FALSE(Form->StopAtEnd1->isChecked());
    EXPECT_FALSE(Form->Shuffle1->isChecked());
    // The two list-end items exclude each other: choosing one unchecks the other, and
    // PlayOrderChoice follows at once.
    Form->StopAtEnd1->trigger();
    EXPECT_FALSE(Form->RepeatList1->isChecked()) << "one of the two";
    EXPECT_EQ(Form->PlayOrderChoice().End, ListEnd::StopAtEnd);
    // A checkable action standing alone would be switched off by a second trigger. Here that would
    // leave neither end chosen.
    Form->StopAtEnd1->trigger();
    EXPECT_TRUE(Form->StopAtEnd1->isChecked()) << "choosing it again keeps it";
    // Shuffle is a switch of its own, so each trigger turns it over and the list's end isn't
    // touched.
    Form->Shuffle1->trigger();
    EXPECT_TRUE(Form->PlayOrderChoice().Shuffle);
    Form->Shuffle1->trigger();
    EXPECT_FALSE(Form->PlayOrderChoice().Shuffle);
}

// After the last row (of the list, or of a shuffled pass) the player stops: every row heard once,
// then silence at the sink, the window stopped as the Stop button leaves it, and Play starts again.
TEST_F(OrderTest, StopAtEndStopsAfterTheLastRowAndSilenceFollows) {
    KELVATON_REQUIRE_SOUND_SERVER();
    // One recording runs on through both passes of the loop, so each pass notes frame positions
    // and measures only between its own.
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const double tones[] = {440, 660, 880, 1100};
    // From a row's path to its tone, so that the row heard last, which isn't known beforehand when
    // shuffled, can be looked for in the recording.
    std::map<std::string, double> toneOf;
    // The unshuffled pass comes first and leaves Shuffle off, so the single trigger in the second
    // pass turns it on even if the choice was kept.
    for (const bool shuffle : {false, true}) {
        SCOPED_TRACE(shuffle ? "shuffled" : "in the list's order");
        Form->Timer1->stop();
        Open();
        Form->show();
        for (int i = 0; i < 4; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".wav";
            AddTone(*Form, Folder.path(), name, 0.4, tones[i]);
            toneOf[(Folder / name).string()] = tones[i];
        }
        Form->trkMasterVol->setValue(-100);
        Form->StopAtEnd1->trigger();
        if (shuffle)
            Form->Shuffle1->trigger();
        // The shuffled pass starts in the middle of the list. Playing on from row 2 in the list's
        // order would give two rows only, so hearing four proves that the rows before it were
        // reached too.
        const int first = shuffle ? 2 : 0;

        const std::size_t mark = monitor.FrameCount();
        DoubleClick(first);
        std::vector<std::string> heard;
        // The condition is asked again and again while a row plays. A name is noted only when it
        // differs from the last one, so a 0.4 second row counts once however often it is seen.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string file = Form->Player->FileName();
            if (Form->Player->Enabled() && (heard.empty() || heard.back() != file))
                heard.push_back(file);
            return Form->PlayTransport().Resting();
        }));
        // Both checks are needed: a, b, a, c, d has four different rows but five entries, and a,
        // b, b, c would fail on the set.
        EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()).size(), 4u);
        EXPECT_EQ(heard.size(), 4u) << "each row once";
        if (!shuffle) {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(heard.at(static_cast<std::size_t>(i)), Form->Playlist().Row(i).Path);
        }
        EXPECT_FALSE(Form->Player->Enabled());
        EXPECT_EQ(PictureName(Form->btnStop->icon()), "StopBe");
        EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayKi");
        // PlayIndex has already moved on when the player rests. Shuffled, it stands on the opening
        // row of the next pass, which must not be the row just heard, or that one would play twice
        // running.
        if (shuffle) {
            EXPECT_NE(Form->Playlist().Row(Form->PlayIndex()).Path, heard.back())
                << "the next pass opens with another row";
        } else {
            EXPECT_EQ(Form->PlayIndex(), 0) << "the first row is current";
        }

        // Heard: the last row, then silence, and the timer starts nothing more.
        const std::size_t stopped = monitor.FrameCount();
        ASSERT_TRUE(monitor.WaitFrames(stopped + 44100));
        // Taken from frame 0, so that mark and stopped, which are counts from the start of the
        // recording, can be used as positions in it unchanged.
        const std::vector<std::int16_t> all = monitor.Since(0);
        EXPECT_GT(PeakToneAmplitude(all, 0, toneOf[heard.back()], 44100, mark, stopped), 0.1)
            << "the last row was heard";
        // 13230 frames are 0.3 seconds at 44100 a second, which leaves 0.7 seconds to be measured
        // for silence.
        const std::size_t quiet = stopped + 13230; // what the device held is played out first
        EXPECT_LT(Rms(all, 0, quiet, stopped + 44100), 0.001);
        EXPECT_LT(Rms(all, 1, quiet, stopped + 44100), 0.001);
        EXPECT_TRUE(Form->PlayTransport().Resting());
        EXPECT_FALSE(Form->Player->Enabled());

        // Read before the click, so that the check is against the row that was current at rest.
        const int current = Form->PlayIndex();
        Form->btnPlay->click();
        EXPECT_TRUE(Form->Player->Enabled());
        EXPECT_EQ(Form->Player->FileName(), Form->Playlist().Row(current).Path)
            << "Play plays the current row";
        EXPECT_FALSE(Form->PlayTransport().Resting());
        // The player is stopped before the next pass replaces the window and takes its own mark.
        Form->btnStop->click();
    }
}

// Removing the playing row lets it play on, and its follower comes next: with Stop at end too, when
// that follower is now the last row.
TEST_F(OrderTest, StopAtEndPlaysARemovedPlayingRowsFollowerBeforeItStops) {
    KELVATON_REQUIRE_SOUND_SERVER();
    AddTone(*Form, Folder.path(), "a.wav", 0.4, 440);
    // The middle row lasts a full second, so it is still playing when it is removed.
    AddTone(*Form, Folder.path(), "b.wav", 1.0, 660);
    AddTone(*Form, Folder.path(), "c.wav", 0.4, 880);
    Form->StopAtEnd1->trigger();
    DoubleClick(1);
    ASSERT_TRUE(Form->Player->Enabled());
    // Remove1Click works on the selection, so the playing row is selected first.
    Form->SelectRows({1}, 1);
    Form->Guard([&] { Form->Remove1Click(); });
    ASSERT_EQ(Form->Playlist().Count(), 2);
    // Begins with the removed row, whose file the player goes on playing. After the removal the
    // list is a, c, so c stands at index 1, the place b had, and is the last row. Taking that
    // index for the row just played would end the list without c.
    std::vector<std::string> heard{(Folder / "b.wav").string()};
    ASSERT_TRUE(WaitUntil([&] {
        const std::string file = Form->Player->FileName();
        if (Form->Player->Enabled() && heard.back() != file)
            heard.push_back(file);
        return Form->PlayTransport().Resting();
    }));
    EXPECT_EQ(heard, (std::vector<std::string>{(Folder / "b.wav").string(), (Folder / "c.wav").string()}));
    // After c the list is at its end, and the first row, a, becomes current.
    EXPECT_EQ(Form->PlayIndex(), 0);
}

TEST_F(OrderTest, LoopStillRepeatsTheRowWhateverTheOrder) {
    AddTone(*Form, Folder.path(), "a.wav", 0.3, 440);
    AddTone(*Form, Folder.path(), "b.wav", 0.3, 660);
    Form->StopAtEnd1->trigger();
    Form->Shuffle1->trigger();
    // Loop goes before both other choices. Without it, row 1 as the last row would end the play,
    // or a shuffled pass of two rows would be over after 0.6 seconds.
    Form->btnLoop->click();
    DoubleClick(1);
    // The condition is never met, so this simply lets 1.5 seconds go by, five times the length of
    // the 0.3 second row. Its result is of no interest.
    WaitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(Form->PlayIndex(), 1);
    EXPECT_TRUE(Form->Player->Enabled());
    EXPECT_FALSE(Form->PlayTransport().Resting());
}

TEST_F(OrderTest, TheChoicesSurviveARestartAndADamagedFileGivesTheDefaultsQuietly) {
    Form->StopAtEnd1->trigger();
    Form->Shuffle1->trigger();
    // Read while the window is still open, which shows that a choice is saved when it is made. The
    // text has no limit-peaks line while that choice is off, and a file without the line reads
    // back as off.
    std::ifstream written(Folder / "Kelvaton.Settings");
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "order=stop-at-end\nshuffle=1\nevery-format-and-tag=1\n")
        << "written when chosen";
    // With the file gone, one that is there after closing can only have been written by the
    // closing.
    std::filesystem::remove(Folder / "Kelvaton.Settings");
    ASSERT_TRUE(CloseWindow());
    EXPECT_TRUE(std::filesystem::exists(Folder / "Kelvaton.Settings")) << "and again at Quit";

    Open();
    EXPECT_TRUE(Form->StopAtEnd1->isChecked());
    EXPECT_FALSE(Form->RepeatList1->isChecked());
    EXPECT_TRUE(Form->Shuffle1->isChecked());
    const std::string last = Form->LastStateFile().string();
    EXPECT_EQ(std::filesystem::file_size(last), 60u) << "the last-state record is untouched";

    // The window before the first round has both choices on, so the defaults seen after Open come
    // from the damaged file. The messages are cleared each time, so an error box would belong to
    // this start.
    for (const char* damaged : {"", "\xff\xfe garbage", "order=\nshuffle=2\n"}) {
        std::ofstream(Folder / "Kelvaton.Settings", std::ios::binary | std::ios::trunc) << damaged;
        Dialogs.Messages.clear();
        Open();
        EXPECT_TRUE(Form->RepeatList1->isChecked());
        EXPECT_FALSE(Form->Shuffle1->isChecked());
        EXPECT_TRUE(Dialogs.TextsOf("error").empty()) << "never an error box";
    }
}

// ---- On the session bus --------------------------------------------------------------------------

// What the player announces with PropertiesChanged, heard on a connection of its own.
class Announced : public QObject {
    Q_OBJECT
public:
    QVariantMap Latest; // each property's last announced value

    // The name identifies this connection within Qt, apart from the default one, and the
    // destructor needs it again to close the same connection.
    Announced(const QString& address, const QString& name) : Name(name) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, Name);
        bus.connect(PlayerServiceName, PlayerObjectPath, "org.freedesktop.DBus.Properties",
                    "PropertiesChanged", this, SLOT(OnChanged(QString, QVariantMap, QStringList)));
        bus.interface()->isServiceRegistered(PlayerServiceName); // the match rule is in place after this
    }
    ~Announced() override { QDBusConnection::disconnectFromBus(Name); }

public Q_SLOTS:
    // PropertiesChanged is one signal for all interfaces of an object, so those of other
    // interfaces are passed over. Inserting into the map keeps what was announced earlier:
    // LoopStatus and Shuffle may come in two signals and are still both found in Latest.
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == PlayerInterface)
            Latest.insert(changed);
    }

private:
    QString Name;
};

class OrderBusTest : public BusTest {
protected:
    // Rows of quiet 8 kHz mono files, long enough that none ends by itself while the test steps on.
    void AddRows(int count) {
        // The names are padded to two digits, s00.wav to s19.wav for 20 rows, which the shuffle
        // test relies on when it builds the titles in the list's order.
        for (int i = 0; i < count; ++i) {
            char name[24]; // room for any int
            std::snprintf(name, sizeof name, "s%02d.wav", i);
            AddTone(*Form, Folder.path(), name, 20, 300 + 20 * i, 8000);
        }
    }
    // The xesam:title of the Metadata the bus reads.
    std::string BusTitle() {
        // Picks the value out of dbus-send's printed reply, where it follows the key as variant
        // string "Title s00.wav". The \s+ also spans a line end between the two. A reply without a
        // title gives "none", which no row made by AddRows has as its title.
        static const QRegularExpression title(R"re("xesam:title"\s+variant\s+string "([^"]*)")re");
        const QRegularExpressionMatch m = title.match(QString::fromStdString(Get("Metadata")));
        return m.hasMatch() ? m.captured(1).toStdString() : std::string("none");
    }
    // Runs a bus call that moves to another row and waits for the window to play it.
    std::string Step(const char* member) {
        // Noted before the call, because the wait ends when PlayIndex differs from it. Step
        // therefore fits only moves to another row: one that stays on its row or stops the player
        // would run into the time limit and fail.
        const int before = Form->PlayIndex();
        EXPECT_TRUE(Call(member).Ok);
        EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() != before && Form->Player->Enabled(); }))
            << member;
        return BusTitle();
    }
    // With -p only this player is asked, whatever else is on the bus. The answer ends with a line
    // end, which is trimmed so that it can be compared with plain words.
    std::string Playerctl(const QStringList& arguments) {
        const Reply r = Run("playerctl", QStringList{"-p", "kelvaton"} + arguments);
        EXPECT_TRUE(r.Ok) << r.Text;
        return QString::fromStdString(r.Text).trimmed().toStdString();
    }
};

TEST_F(OrderBusTest, ShufflePlaysEveryRowOfAPassOnceAndPreviousGoesBackThroughThem) {
    AddRows(20);
    ASSERT_TRUE(Set("Shuffle", "variant:boolean:true").Ok);
    // The bus reply doesn't prove that the window has taken the choice over, so the menu item is
    // waited for.
    ASSERT_TRUE(WaitUntil([&] { return Form->Shuffle1->isChecked(); }));
    EXPECT_THAT(Get("Shuffle"), HasSubstr("boolean true"));
    EXPECT_THAT(Get("CanGoPrevious"), HasSubstr("boolean false")) << "nothing played yet";

    ASSERT_TRUE(Call("Play").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->Enabled(); }));
    // Play gives the first title and the 19 calls of Next the others, 20 in all. That the set
    // below also holds 20 means no row came twice and none was left out.
    std::vector<std::string> pass{BusTitle()};
    for (int i = 1; i < 20; ++i)
        pass.push_back(Step("Next"));
    EXPECT_EQ(std::set<std::string>(pass.begin(), pass.end()).size(), 20u) << "20 different rows";
    EXPECT_EQ(std::count(pass.begin(), pass.end(), "none"), 0);
    // The titles as they stand in the list. With 20 rows a shuffled pass practically never falls
    // into this order; with two or three it would do so often, and the check would fail by chance.
    std::vector<std::string> listed;
    for (int i = 0; i < 20; ++i)
        listed.push_back("Title s" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav");
    EXPECT_NE(pass, listed) << "not the list's order";
    EXPECT_THAT(Get("CanGoPrevious"), HasSubstr("boolean true"));

    // Back through what was played, then forward again over the same rows.
    EXPECT_EQ(Step("Previous"), pass[18]);
    // The place in the pass goes 19, 18, 17, then 18 and 19 again: Next after Previous follows
    // what was already played and doesn't draw a new row.
    EXPECT_EQ(Step("Previous"), pass[17]);
    EXPECT_EQ(Step("Next"), pass[18]);
    EXPECT_EQ(Step("Next"), pass[19]);
    // The pass is complete: the next one begins, with another row than the last.
    const std::string opening = Step("Next");
    EXPECT_NE(opening, pass[19]);
    // Going back isn't limited to the current pass: from the opening row it reaches the last row
    // of the pass before.
    EXPECT_EQ(Step("Previous"), pass[19]);
}

TEST_F(OrderBusTest, PlayerctlLoopAndShuffleSetAndReadTheMenusStates) {
    AddRows(3);
    struct Case {
        QStringList Command;
        bool Loop;
        ListEnd End;
        bool Shuffle;
        const char* LoopRead;
    };
    // The cases build on each other in one window, so their order matters. Loop "Track" leaves the
    // list's end as "None" set it, and "Toggle" switches off the Shuffle that "On" set two cases
    // before. LoopRead is Track whenever Loop is on, otherwise None or Playlist after the list's
    // end.
    const Case cases[] = {
        {{"loop", "None"}, false, ListEnd::StopAtEnd, false, "None"},
        {{"loop", "Track"}, true, ListEnd::StopAtEnd, false, "Track"},
        {{"loop", "Playlist"}, false, ListEnd::RepeatList, false, "Playlist"},
        {{"shuffle", "On"}, false, ListEnd::RepeatList, true, "Playlist"},
        {{"loop", "None"}, false, ListEnd::StopAtEnd, true, "None"},
        {{"shuffle", "Toggle"}, false, ListEnd::StopAtEnd, false, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command.join(' ').toStdString());
        Playerctl(c.Command);
        // All three states are waited for together, so a command that also changed one it should
        // leave alone fails here.
        ASSERT_TRUE(WaitUntil([&] {
            return Form->Player->Loop() == c.Loop && Form->PlayOrderChoice().End == c.End &&
                   Form->PlayOrderChoice().Shuffle == c.Shuffle;
        }));
        EXPECT_EQ(Form->StopAtEnd1->isChecked(), c.End == ListEnd::StopAtEnd);
        EXPECT_EQ(Form->RepeatList1->isChecked(), c.End == ListEnd::RepeatList);
        EXPECT_EQ(Form->Shuffle1->isChecked(), c.Shuffle);
        EXPECT_EQ(PictureName(Form->btnLoop->icon()), c.Loop ? "LoopBe" : "LoopKi");
        EXPECT_EQ(Playerctl({"loop"}), c.LoopRead);
        EXPECT_EQ(Playerctl({"shuffle"}), c.Shuffle ? "On" : "Off");
    }

    // Chosen in the window: announced, and read so.
    Announced heard(Address, "kelvaton-order-listener");
    // The last case left Stop at end chosen and Shuffle off, so both triggers are real changes and
    // have to be announced.
    Form->RepeatList1->trigger();
    Form->Shuffle1->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        return heard.Latest.value("LoopStatus") == "Playlist" && heard.Latest.value("Shuffle") == true;
    }));
    EXPECT_EQ(Playerctl({"loop"}), "Playlist");
    EXPECT_EQ(Playerctl({"shuffle"}), "On");
    // Repeat list stays chosen, but one LoopStatus has to stand for both choices, and Loop is the
    // one it reports.
    Form->btnLoop->click();
    ASSERT_TRUE(WaitUntil([&] { return heard.Latest.value("LoopStatus") == "Track"; })) << "Loop wins";
    EXPECT_EQ(Playerctl({"loop"}), "Track");
}

TEST_F(OrderBusTest, NextOnTheLastRowWithStopAtEndStopsWithTheFirstRowCurrent) {
    AddRows(2);
    Playerctl({"loop", "None"});
    ASSERT_TRUE(WaitUntil([&] { return Form->StopAtEnd1->isChecked(); }));
    // Row 1 is the last of two, and its file lasts 20 seconds, so the stop below comes from Next
    // and not from the row's own end.
    Form->ShowItem(1);
    Form->Guard([&] { Form->LwDblClick(); });
    ASSERT_TRUE(Call("Next").Ok);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayTransport().Resting(); }));
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_FALSE(Form->Player->Enabled());
    EXPECT_THAT(Get("PlaybackStatus"), HasSubstr("\"Stopped\""));
    EXPECT_EQ(BusTitle(), "Title s00.wav") << "the current row is the first";
}

} // namespace
} // namespace kelvaton::test

#include "window_order_test.moc"

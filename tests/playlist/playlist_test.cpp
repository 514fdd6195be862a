/*
 * Drives a Playlist through filling, sorting, renumbering, searching, loading, saving and time
 * scanning. Three things are watched together: the rows, the gauge with the busy state that
 * follows from it, and the notifications, which Recorder turns into texts that can be compared in
 * order. Long operations take a callback that runs after each row, and the tests read the gauge or
 * throw from inside it. Whether an operation succeeds or throws, the list must end up not busy,
 * since a busy list refuses further operations.
 */
#include "playlist/Playlist.h"

#include "TempDir.h"
#include "playlist/PlaylistFile.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvaton::test {
namespace {

// What the list view would hear, one text per notification.
class Recorder : public PlaylistListener {
public:
    // Declare a Recorder after its list: locals die in reverse order, so the destructor still has
    // a living list to detach from. Rows appended before it is constructed go unheard, which the
    // tests use to keep their setup out of Heard.
    explicit Recorder(Playlist& list) : List(list) { List.SetListener(this); }
    ~Recorder() { List.SetListener(nullptr); }
    std::vector<std::string> Heard;

    void RowsAppended(int first, int count) override {
        Heard.push_back("appended " + std::to_string(first) + "+" + std::to_string(count));
    }
    void RowsChanged(int first, int count, PlaylistField field) override {
        Heard.push_back("changed " + std::to_string(first) + "+" + std::to_string(count) + " field " +
                        std::to_string(static_cast<int>(field)));
    }
    // Count is read during the notification, so the text also proves that the rows had already
    // changed when the listener was told: "reset 0" after a Clear, not the old count.
    void RowsReset() override { Heard.push_back("reset " + std::to_string(List.Count())); }
    // The gauge is read during the call as well, so "gauge 0/0" means the list was already at rest
    // when it spoke.
    void BusyChanged() override {
        Heard.push_back("gauge " + std::to_string(List.GaugeProgress()) + "/" +
                        std::to_string(List.GaugeMaximum()));
    }

private:
    Playlist& List;
};

// Songs is built as "artist - title" because the find tests search that text. Both numbers start
// as "   0", a value no renumbering gives, so a row that was skipped would show.
PlaylistEntry Entry(const std::string& path, const std::string& artist = "a",
                    const std::string& title = "t") {
    PlaylistEntry e;
    e.Path = path;
    e.Number = "   0";
    e.Artist = artist;
    e.Title = title;
    e.Album = "Ismeretlen";
    e.Songs = artist + " - " + title;
    e.Time = TimePlaceholder;
    e.LoadNumber = "   0";
    return e;
}

std::vector<std::string> Paths(const Playlist& list) {
    std::vector<std::string> p;
    for (const auto& r : list.Rows())
        p.push_back(r.Path);
    return p;
}

// The maximum is held at 0 or above first, then the progress is held between 0 and that maximum;
// the list is busy while progress is below maximum. So 4/9 shows 4/4 and is idle, 4/-3 shows 4/0
// and is busy, and -2/1 shows 0/0 and is idle.
TEST(PlaylistBusyRule, Table) {
    struct Case {
        int Maximum, Progress;
        int ShownMaximum, ShownProgress;
        bool Busy;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false}, {5, 2, 5, 2, true},   {5, 5, 5, 5, false}, {4, 9, 4, 4, false},
        {4, -3, 4, 0, true}, {-2, 1, 0, 0, false}, {1, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        Playlist list;
        Recorder heard(list);
        list.SetGauge(c.Maximum, c.Progress);
        const std::string where = std::to_string(c.Maximum) + "/" + std::to_string(c.Progress);
        EXPECT_EQ(list.GaugeMaximum(), c.ShownMaximum) << where;
        EXPECT_EQ(list.GaugeProgress(), c.ShownProgress) << where;
        EXPECT_EQ(list.Busy(), c.Busy) << where;
        // One notification for each SetGauge, also for 0/0. The count is taken before ResetGauge,
        // which may add its own.
        EXPECT_EQ(heard.Heard.size(), 1u) << where;
        list.ResetGauge();
        EXPECT_FALSE(list.Busy());
    }
}

// Without tags the artist comes from the file name: AddMode::File drops the extension,
// AddMode::Dir keeps it. Numbers go on from the rows already there, padded to four characters;
// after 9999 rows the next is "10000", which simply grows to five.
TEST(PlaylistAdd, FilesAreNumberedOnFromTheRowsThereAre) {
    struct Case {
        const char* Name;
        AddMode Mode;
        int Before;
        std::vector<std::string> Files;
        std::vector<std::string> Artists; // no tags: the file name
        std::vector<std::string> Numbers;
    };
    const Case cases[] = {
        {"Add file to 5 rows",
         AddMode::File,
         5,
         {"/x/one.mp3", "/x/two.wav", "/x/abc"},
         {"one", "two", "abc"},
         {"   6", "   7", "   8"}},
        {"Add dir to an empty list", AddMode::Dir, 0, {"/x/song.wav"}, {"song.wav"}, {"   1"}},
        {"nothing to add", AddMode::File, 2, {}, {}, {}},
        {"past four digits",
         AddMode::Dir,
         9999,
         {"/x/a.mp3", "/x/b.mp3"},
         {"a.mp3", "b.mp3"},
         {"10000", "10001"}},
    };
    for (const Case& c : cases) {
        Playlist list;
        for (int i = 0; i < c.Before; ++i)
            list.Append(Entry("/old/" + std::to_string(i)));
        // Attached after the old rows are in, so Heard holds what AddFiles itself causes.
        Recorder heard(list);
        std::vector<std::string> gaugeAtEachRow;
        list.AddFiles(c.Files, c.Mode, [&] {
            gaugeAtEachRow.push_back(std::to_string(list.GaugeProgress()) + "/" +
                                     std::to_string(list.GaugeMaximum()));
            // The callback runs after the progress has been raised. With three files it sees 1/3
            // and 2/3 while busy, then 3/3 when the list is already idle, before the gauge goes
            // back to 0/0.
            EXPECT_EQ(list.Busy(), list.GaugeProgress() < static_cast<int>(c.Files.size()));
        });

        ASSERT_EQ(list.Count(), c.Before + static_cast<int>(c.Files.size())) << c.Name;
        std::vector<std::string> expectGauge;
        for (std::size_t i = 0; i < c.Files.size(); ++i) {
            const PlaylistEntry& row = list.Row(c.Before + static_cast<int>(i));
            EXPECT_EQ(row.Path, c.Files[i]) << c.Name;
            EXPECT_EQ(row.Artist, c.Artists[i]) << c.Name;
            EXPECT_EQ(row.Number, c.Numbers[i]) << c.Name;
            EXPECT_EQ(row.LoadNumber, c.Numbers[i]) << c.Name;
            EXPECT_EQ(row.Time, TimePlaceholder) << c.Name;
            expectGauge.push_back(std::to_string(i + 1) + "/" + std::to_string(c.Files.size()));
        }
        EXPECT_EQ(gaugeAtEachRow, expectGauge) << c.Name << ": one progress call a row, after it";
        EXPECT_FALSE(list.Busy()) << c.Name;
        EXPECT_EQ(list.GaugeMaximum(), 0) << c.Name << ": the gauge is at rest afterwards";
        // The closing notification is expected even with no files to add; without it Heard would
        // be empty and back() would have nothing to return.
        EXPECT_EQ(heard.Heard.back(), "gauge 0/0") << c.Name;
    }
}

TEST(PlaylistAdd, AnErrorBetweenRowsKeepsTheRowsAndStopsTheGauge) {
    Playlist list;
    int calls = 0;
    // The callback throws on its second call, after /x/b.mp3 has become a row. Two rows therefore
    // stay and /x/c.mp3 is never added, while the exception still reaches the caller.
    EXPECT_THROW(list.AddFiles({"/x/a.mp3", "/x/b.mp3", "/x/c.mp3"}, AddMode::File,
                               [&] {
                                   if (++calls == 2)
                                       throw std::runtime_error("stop");
                               }),
                 std::runtime_error);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.Busy()) << "a busy list would refuse every list operation for good";
}

// Subfolders are searched too, and the extension is matched without regard to case, so c.MP3 and
// d.Wav count while notes.txt is passed over. The type outranks the path: sub/c.MP3 comes before
// b.wav, although a plain sort by path would put it after.
TEST(PlaylistAdd, FolderGivesEveryMp3BeforeAnyWav) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    for (const char* name : {"b.wav", "a.mp3", "sub/c.MP3", "sub/d.Wav", "notes.txt"})
        WriteFileBytes(dir / name, "");
    Playlist list;
    list.Append(Entry("/old"));
    ASSERT_TRUE(list.AddFolder(dir.path().string(), [] {}));
    const std::string top = dir.path().string() + "/";
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/old", top + "a.mp3", top + "sub/c.MP3", top + "b.wav",
                                                     top + "sub/d.Wav"}));
    EXPECT_EQ(list.Row(1).Artist, "a.mp3") << "the whole file name";
    EXPECT_EQ(list.Row(4).Number, "   5");

    // A path that is missing or is no folder gives false rather than an exception, and adds no
    // rows.
    EXPECT_FALSE(list.AddFolder((dir / "missing").string(), [] {}));
    EXPECT_FALSE(list.AddFolder((dir / "a.mp3").string(), [] {})) << "a file is no folder";
    EXPECT_EQ(list.Count(), 5);
}

// Moved is indexed by the old position and holds the new one, the inverse of Order. For Artist the
// sorted rows are alpha, Beta, gamma, that is /2, /0, /1; so row 0 went to 1, row 1 to 2 and row 2
// to 0, giving {1, 2, 0}. Case must be ignored, as a byte comparison would put Beta before alpha.
TEST(PlaylistSort, SortsThenRenumbersAndSaysWhereEachRowWent) {
    struct Case {
        PlaylistField Key;
        std::vector<std::string> Order;
        std::vector<int> Moved;
    };
    const Case cases[] = {
        {PlaylistField::Artist, {"/2", "/0", "/1"}, {1, 2, 0}},
        {PlaylistField::Title, {"/1", "/2", "/0"}, {2, 0, 1}},
        {PlaylistField::Path, {"/0", "/1", "/2"}, {0, 1, 2}},
        {PlaylistField::LoadNumber, {"/1", "/0", "/2"}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        Playlist list;
        list.Append(Entry("/0", "Beta", "zulu"));
        list.Append(Entry("/1", "gamma", "Alpha"));
        list.Append(Entry("/2", "alpha", "mike"));
        // The load numbers differ from the positions, so that sorting by LoadNumber has to move
        // rows: "   1" stands on /1, which comes first.
        list.SetField(0, PlaylistField::LoadNumber, "   2");
        list.SetField(1, PlaylistField::LoadNumber, "   1");
        list.SetField(2, PlaylistField::LoadNumber, "   3");
        Recorder heard(list);
        const std::vector<int> moved = list.SortBy(c.Key);
        const std::string where = "key " + std::to_string(static_cast<int>(c.Key));
        EXPECT_EQ(Paths(list), c.Order) << where;
        EXPECT_EQ(moved, c.Moved) << where;
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Row(i).Number, NumberText(i + 1)) << where;
        // Sorting and renumbering are told as a single reset, with no separate change for the
        // Number column.
        EXPECT_EQ(heard.Heard, (std::vector<std::string>{"reset 3"})) << where;
    }
    Playlist list;
    list.Append(Entry("/0"));
    list.Append(Entry("/1"));
    // The value 8 names no field. SortBy must throw instead of picking some key, and leave the
    // rows as they are.
    EXPECT_THROW(list.SortBy(static_cast<PlaylistField>(8)), std::out_of_range);
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"/0", "/1"}));
}

TEST(PlaylistRenumber, NumberFollowsThePositionLoadNumberStays) {
    Playlist list;
    // Load numbers that match no position, so a renumbering that touched LoadNumber would be
    // noticed.
    for (const char* load : {"   9", "   3", "  12"}) {
        list.Append(Entry("/x"));
        list.SetField(list.Count() - 1, PlaylistField::LoadNumber, load);
    }
    Recorder heard(list);
    list.Atszamoz();
    EXPECT_EQ(list.Row(0).Number, "   1");
    EXPECT_EQ(list.Row(2).Number, "   3");
    EXPECT_EQ(list.Row(2).LoadNumber, "  12");
    // One notification covers the whole column: from row 0, three rows, field 1, which is Number.
    EXPECT_EQ(heard.Heard, (std::vector<std::string>{"changed 0+3 field 1"}));

    Playlist empty;
    Recorder none(empty);
    empty.Atszamoz();
    // With no rows there is no range to report, so the listener hears nothing.
    EXPECT_TRUE(none.Heard.empty());
}

// Find looks below the selected row without wrapping, ignoring case: "ABBA" from row 2 finds
// nothing, though row 2 itself matches. An empty text gives row 0 from wherever it starts.
// FindNext returns the same hit, but without one it steps down a row and stops at the last: "zzz"
// from 0 gives 1, "abba" from 3 stays at 3.
TEST(PlaylistFind, Table) {
    struct Case {
        int Selected;
        const char* Text;
        std::optional<int> Found; // the find box's text changed
        int Next;                 // Page Down
    };
    // Songs: "Abba - one", "beatles - two", "abba - three", "Queen - four"
    const Case cases[] = {
        {-1, "", 0, 0},     {2, "", 0, 0},     {-1, "abba", 0, 0},     {1, "abba", 2, 2},
        {3, "abba", {}, 3}, {0, "zzz", {}, 1}, {1, "queen - f", 3, 3}, {2, "ABBA", {}, 3},
    };
    Playlist list;
    list.Append(Entry("/0", "Abba", "one"));
    list.Append(Entry("/1", "beatles", "two"));
    list.Append(Entry("/2", "abba", "three"));
    list.Append(Entry("/3", "Queen", "four"));
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.Selected) + " \"" + c.Text + '"';
        EXPECT_EQ(list.Find(c.Selected, c.Text), c.Found) << where;
        EXPECT_EQ(list.FindNext(c.Selected, c.Text), c.Next) << where;
    }
    Playlist empty;
    EXPECT_EQ(empty.Find(-1, ""), std::nullopt);
}

TEST(PlaylistFiles, LoadAndSave) {
    struct Case {
        const char* Name;
        std::string Bytes;
        int Rows;         // rows read
        int GaugeMaximum; // whole rows: lines / 8
        std::string FirstPath;
    };
    // Eight lines make one row, here with CRLF endings.
    const std::string row = "/m/a.mp3\r\n   1\r\nart\r\ntit\r\nalb\r\nart - tit\r\n         \r\n   1\r\n";
    // An incomplete last row is still read, but the maximum counts whole rows: eight lines and two
    // more give 10 / 8 = 1, yet two rows. One stray empty line is enough to start such a row.
    const Case cases[] = {
        {"empty", "", 0, 0, ""},
        {"one row", row, 1, 1, "/m/a.mp3"},
        {"two rows, LF endings", "/b\n2\n3\n4\n5\n6\n7\n8\n/c\n2\n3\n4\n5\n6\n7\n8", 2, 2, "/b"},
        {"a row and a half", row + "/half\r\nx\r\n", 2, 1, "/m/a.mp3"},
        {"an extra empty line", row + "\r\n", 2, 1, "/m/a.mp3"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFileBytes(dir / "in.lst", c.Bytes);
        Playlist list;
        std::vector<std::string> gauge;
        list.Load(dir / "in.lst", [&] {
            gauge.push_back(std::to_string(list.GaugeProgress()) + "/" + std::to_string(list.GaugeMaximum()));
        });
        ASSERT_EQ(list.Count(), c.Rows) << c.Name;
        if (c.Rows > 0) {
            EXPECT_EQ(list.Row(0).Path, c.FirstPath) << c.Name;
        }
        for (int i = 0; i < c.Rows; ++i) {
            // Progress stops at the maximum, so the second row of "a row and a half" shows 1/1
            // again instead of 2/1.
            const int shown = std::min(i + 1, c.GaugeMaximum);
            EXPECT_EQ(gauge.at(static_cast<std::size_t>(i)),
                      std::to_string(shown) + "/" + std::to_string(c.GaugeMaximum))
                << c.Name << " row " << i;
        }
        EXPECT_FALSE(list.Busy()) << c.Name;
        EXPECT_EQ(list.GaugeMaximum(), 0) << c.Name;

        // The round trip also covers rows read from incomplete input, and a file written by Save
        // must be readable by LoadLastList.
        list.Save(dir / "out.lst");
        Playlist again;
        again.LoadLastList(dir / "out.lst", [] {});
        EXPECT_EQ(again.Rows(), list.Rows()) << c.Name << ": save then load gives every field back";
    }
}

TEST(PlaylistFiles, FailuresLeaveTheGaugeAtRestAndTheListAsItWas) {
    TempDir dir;
    Playlist list;
    PlaylistEntry kept;
    kept.Path = "/kept.mp3";
    list.Append(kept);
    EXPECT_THROW(list.Load(dir / "missing.lst", [] {}), FileError);
    EXPECT_FALSE(list.Busy());
    EXPECT_EQ(list.Rows(), std::vector<PlaylistEntry>{kept});

    WriteFileBytes(dir / "in.lst",
                   "/a\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n/b\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
    // The file holds two rows and the callback throws after the first. Load must put its rows into
    // the list only once reading has succeeded, or the kept row would be lost here.
    EXPECT_THROW(list.Load(dir / "in.lst", [] { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_EQ(list.Rows(), std::vector<PlaylistEntry>{kept}) << "rows read before the error replace nothing";
    EXPECT_FALSE(list.Busy());

    Playlist start;
    // Unlike Load, LoadLastList takes a missing file as an empty start: no exception, no callback.
    start.LoadLastList(dir / "missing.lst", [] { FAIL() << "no file, no rows"; });
    EXPECT_EQ(start.Count(), 0);
}

TEST(PlaylistListening, EachChangeIsHeardOnceAfterItHappened) {
    Playlist list;
    Recorder heard(list);
    list.Append(Entry("/0"));
    list.Append(Entry("/1"));
    list.SetField(1, PlaylistField::Time, " 0:01.00");
    list.ReplaceAll({Entry("/x")});
    list.Clear();
    // The number after "reset" is the count at that moment: 1 after ReplaceAll, 0 after Clear.
    // Field 6 is Time.
    EXPECT_EQ(heard.Heard, (std::vector<std::string>{"appended 0+1", "appended 1+1", "changed 1+1 field 6",
                                                     "reset 1", "reset 0"}));
}

// Begin returns the number of rows, not of placeholders: it gives 2 although one row needs a time.
// Each index goes through Measure and then Step, which moves the gauge and is reached also for
// rows that keep their text.
TEST(PlaylistTimeScan, FillsPlaceholdersAndCountsTheRows) {
    Playlist list;
    list.Append(Entry("/a"));
    list.Append(Entry("/b"));
    list.SetField(1, PlaylistField::Time, ":.");
    std::vector<std::string> shown;
    TimeScanSteps scan =
        MakeFillTimeScan(list.TimeScan([&](bool show) { shown.push_back(show ? "show" : "hide"); }),
                         [](const std::string& path) { return "time of " + path; });
    const int n = scan.Begin();
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        scan.Measure(i);
        scan.Step(i);
        EXPECT_EQ(list.GaugeProgress(), i + 1);
        EXPECT_EQ(list.GaugeMaximum(), 2);
    }
    // After the last Step the gauge stands at 2/2, so the list is idle, but the maximum stays
    // until End resets it.
    EXPECT_FALSE(list.Busy());
    scan.End();
    EXPECT_EQ(list.Row(0).Time, "time of /a");
    // The text ":." is not the placeholder, so the scan does not replace it.
    EXPECT_EQ(list.Row(1).Time, ":.") << "a failed measurement stays";
    EXPECT_EQ(shown, (std::vector<std::string>{"show", "hide"}));
    EXPECT_EQ(list.GaugeMaximum(), 0);
}

} // namespace
} // namespace kelvaton::test

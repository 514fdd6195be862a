/*
 * Covers the duration text of a song and the scan that fills in missing durations. The text is
 * checked from plain millisecond values and from real files. The scan measures on a worker thread
 * and hands its window work to a poster, which the test drains on its own thread, so rows and
 * gauge are touched by one thread. Destroying the thread object early must still complete the
 * scan, and two tests rely on that.
 */
#include "playlist/SongTime.h"

#include <gtest/gtest.h>
#include <thread>

#include "audio/MainThreadNotifier.h"
#include "tags/AudioFixtures.h"

namespace kelvaton::test {
namespace {

TEST(SongTime, Text) {
    // Minutes are padded to two places and grow beyond that without turning into hours; hundredths
    // are cut, not rounded. 187455 ms is 3 minutes and 7455 ms, giving " 3:07.45", and 999 ms
    // gives .99.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{{0, " 0:00.00"},
                                                                   {5, " 0:00.00"},
                                                                   {50, " 0:00.05"},
                                                                   {999, " 0:00.99"},
                                                                   {59999, " 0:59.99"},
                                                                   {60000, " 1:00.00"},
                                                                   {187455, " 3:07.45"},
                                                                   {599999, " 9:59.99"},
                                                                   {600000, "10:00.00"},
                                                                   {3725000, "62:05.00"},
                                                                   {5999999, "99:59.99"},
                                                                   {6000000, "100:00.00"},
                                                                   {4294967295u, "71582:47.29"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(SongTimeText(ms), text) << ms;
}

TEST(SongTime, GetSongTimeOfRealFiles) {
    TempDir dir;
    // 110250 + 440 = 110690 frames at 44100 a second; rounding would show 2.51, so this also
    // proves the cut on a real file.
    WriteWav16(dir / "a.wav", 44100, 2, 44100 * 5 / 2 + 440); // 2.50997 s
    EXPECT_EQ(GetSongTime(dir / "a.wav"), " 0:02.50");
    MakeMp3(dir / "b.mp3", 44100, 2, 44100 * 3 + 4410, "-V 5"); // 3.1 s
    EXPECT_EQ(GetSongTime(dir / "b.mp3"), " 0:03.10");
    EXPECT_EQ(GetSongTime(dir / "missing.mp3"), ":.");
    WriteBytes(dir / "words.mp3", "no audio in here, just words that go on for a while\n");
    // A readable file without audio gives the same ":." as a missing one.
    EXPECT_EQ(GetSongTime(dir / "words.mp3"), ":.");
}

// A window stand-in: rows, gauge and labels, all used on the test's (main) thread only.
struct FakeWindow {
    std::vector<PlaylistEntry> Rows;
    std::vector<std::string> Events;
    int GaugeMax = 0, GaugeProgress = 0;

    // The callbacks capture this, so the window has to outlive the scan and stay at its address;
    // the tests declare it before the thread.
    TimeScanView View() {
        TimeScanView v;
        v.ShowGauge = [this] { Events.push_back("show"); };
        v.RowCount = [this] { return Rows.size(); };
        // Without the written return type the lambda would return a copy of the entry instead of a
        // reference to the row.
        v.Row = [this](std::size_t i) -> const PlaylistEntry& { return Rows.at(i); };
        v.SetTime = [this](std::size_t i, const std::string& t) { Rows.at(i).Time = t; };
        v.SetGauge = [this](int max, int progress) {
            GaugeMax = max;
            GaugeProgress = progress;
            Events.push_back("gauge " + std::to_string(progress) + "/" + std::to_string(max));
        };
        v.HideGauge = [this] {
            GaugeMax = GaugeProgress = 0;
            Events.push_back("hide");
        };
        return v;
    }
    void Add(const std::string& path, const std::string& time) {
        PlaylistEntry e;
        e.Path = path;
        e.Time = time;
        Rows.push_back(e);
    }
};

TEST(FillTimeScan, MeasuresOnlyPlaceholdersAndCountsEveryRow) {
    TempDir dir;
    // 489234 frames / 8000 = 61.15425 s, expected below as " 1:01.15".
    WriteWav16(dir / "one.wav", 8000, 1, 8000 * 61 + 1234); // 61.15425 s
    WriteWav16(dir / "two.wav", 8000, 1, 400);              // 0.05 s
    WriteBytes(dir / "bad.wav", "RIFF but not really a wave file, and no audio\n");
    FakeWindow w;
    w.Add(dir / "one.wav", TimePlaceholder);
    w.Add(dir / "two.wav", " 9:99.99"); // measured before: stays
    w.Add(dir / "gone.wav", ":.");      // failed before: stays, not measured again
    w.Add(dir / "two.wav", TimePlaceholder);
    w.Add(dir / "gone.wav", TimePlaceholder);
    w.Add(dir / "bad.wav", TimePlaceholder);

    std::vector<std::string> measured;
    const auto main = std::this_thread::get_id();
    bool measuredOnMain = false;
    // Runs on the worker thread. What it records is read after the scan has finished, so the
    // variables need no lock.
    auto songTime = [&](const std::string& path) {
        if (std::this_thread::get_id() == main)
            measuredOnMain = true;
        measured.push_back(path);
        return GetSongTime(path);
    };
    ManualPoster poster;
    TMyThread thread(poster, MakeFillTimeScan(w.View(), songTime));
    // Each RunOne carries out posted work on this thread. Its result is asserted so that a poster
    // with nothing to run fails the test instead of looping on.
    while (!thread.Finished())
        ASSERT_TRUE(poster.RunOne());

    EXPECT_EQ(w.Rows[0].Time, " 1:01.15");
    EXPECT_EQ(w.Rows[1].Time, " 9:99.99");
    EXPECT_EQ(w.Rows[2].Time, ":.");
    EXPECT_EQ(w.Rows[3].Time, " 0:00.05");
    EXPECT_EQ(w.Rows[4].Time, ":.");
    EXPECT_EQ(w.Rows[5].Time, ":.");
    // Rows 0, 3, 4 and 5 held the placeholder. Rows 1 and 2 are skipped by the measuring but still
    // move the gauge, hence six gauge events.
    EXPECT_EQ(measured.size(), 4u);
    EXPECT_FALSE(measuredOnMain);
    EXPECT_EQ(w.Events, (std::vector<std::string>{"show", "gauge 1/6", "gauge 2/6", "gauge 3/6", "gauge 4/6",
                                                  "gauge 5/6", "gauge 6/6", "hide"}));
}

TEST(FillTimeScan, AllMeasuredChangesNothing) {
    FakeWindow w;
    for (int i = 0; i < 3; ++i)
        w.Add("/nowhere/" + std::to_string(i) + ".mp3", " 0:0" + std::to_string(i) + ".00");
    const auto before = w.Rows;
    int calls = 0;
    ManualPoster poster;
    {
        // Destroyed at once, as when the window closes: the destructor runs the whole scan.
        TMyThread thread(poster, MakeFillTimeScan(w.View(), [&](const std::string&) {
                             ++calls;
                             return std::string("x");
                         }));
    }
    EXPECT_EQ(w.Rows, before);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(w.Events.back(), "hide");
    // The event before "hide" shows the full count, so rows that need no measuring are stepped
    // through as well.
    EXPECT_EQ(w.Events[w.Events.size() - 2], "gauge 3/3");
}

TEST(FillTimeScan, ClosingDuringScanStillFillsEveryDuration) {
    TempDir dir;
    FakeWindow w;
    for (int i = 0; i < 20; ++i) {
        const std::string path = dir / ("s" + std::to_string(i) + ".wav");
        // File i lasts 800 * (i + 1) / 8000 s, that is 100 * (i + 1) ms, so the durations all
        // differ and one written to the wrong row would show.
        WriteWav16(path, 8000, 1, 800 * static_cast<std::uint64_t>(i + 1));
        w.Add(path, TimePlaceholder);
    }
    ManualPoster poster;
    {
        // Poster and window are declared outside this block because the destructor at its end
        // still uses them to finish the scan.
        TMyThread thread(poster, MakeFillTimeScan(w.View()));
        ASSERT_TRUE(poster.RunOne()); // begin
        ASSERT_TRUE(poster.RunOne()); // first step
    }                                 // the window closes here
    // Just two posted pieces ran by hand; the other durations can be there only because the
    // destructor did not abandon the scan.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(w.Rows[static_cast<std::size_t>(i)].Time,
                  SongTimeText(100 * static_cast<std::uint64_t>(i + 1)));
    EXPECT_EQ(w.Events.back(), "hide");
}

} // namespace
} // namespace kelvaton::test

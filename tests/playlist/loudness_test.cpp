// Measured loudness: the record of what was measured, and "Measure loudness" itself on real files
// (per track and per album, files that cannot be decoded skipped and counted, albums measured
// already skipped, the files themselves never written).

#include "playlist/LoudnessCache.h"
#include "playlist/LoudnessScan.h"

#include "TempDir.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sys/resource.h>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string and no error.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LoudnessCache, KeepsValuesByPathSizeAndTimeAcrossARestart) {
    TempDir dir;
    const fs::path song = dir / "song.wav";
    // The temporary stream is closed at the end of this statement, so the 12 bytes are on disk
    // before the key takes the file's size and time.
    std::ofstream(song) << "twelve bytes";
    const std::optional<FileKey> key = KeyOfFile(song.string());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Size, 12u);
    EXPECT_FALSE(KeyOfFile((dir / "missing").string()));
    EXPECT_FALSE(KeyOfFile(dir.path().string())) << "a folder is no file";

    // The album peak is left unset to check that a missing value comes back missing and not as 0.
    // The others must survive the text form exactly, as they are compared for equality.
    const ReplayGainValues values{-6.52, 0.988553, -7.1, {}};
    {
        // The folders above the file do not exist yet: opening the cache must give an empty one,
        // and they must be there once it is saved. The block ends its life before the second cache
        // is opened, so what that one finds can have come from the file alone.
        LoudnessCache cache(dir / "cache" / "kelvaton" / "loudness");
        EXPECT_EQ(cache.Count(), 0u);
        cache.Store(*key, values);
        cache.Store(FileKey{"bad\nname", 1, 1}, values); // no line holds it: not kept
        cache.Save();
    }
    LoudnessCache again(dir / "cache" / "kelvaton" / "loudness");
    EXPECT_EQ(again.Count(), 1u);
    EXPECT_EQ(again.Find(*key), values);
    EXPECT_EQ(again.ValuesOf(song.string()), values);
    // Size and time are changed one at a time, because a difference in either must be enough for a
    // miss.
    FileKey otherSize = *key, otherTime = *key;
    otherSize.Size += 1;
    otherTime.ModifiedNs += 1;
    EXPECT_FALSE(again.Find(otherSize)) << "a file that grew is another file";
    EXPECT_FALSE(again.Find(otherTime)) << "a file written since is another file";
    // Appending makes the size 13, so the miss does not hang on how finely the file system keeps
    // times. ValuesOf looks at the file as it is now, unlike Find, which is given a key.
    std::ofstream(song, std::ios::app) << "!";
    EXPECT_TRUE(again.ValuesOf(song.string()).Empty());
}

TEST(LoudnessCache, DamagedLinesAreIgnoredAndNoValueIsInfinite) {
    TempDir dir;
    const fs::path file = dir / "loudness";
    // The fields are size, time, track gain, track peak, album gain, album peak and path, parted
    // by tabs, with "-" for no value. The second line has the right shape, so it counts as an
    // entry, but none of its four values is usable, not even the peak of 0. The others fail on the
    // size or on the number of fields.
    std::ofstream(file) << "12\t34\t-6.00\t0.5\t-\t-\t/a.flac\n"
                        << "12\t34\tinf\tnan\t-inf dB\t0\t/b.flac\n"
                        << "x\t34\t-6\t0.5\t-\t-\t/c.flac\n"
                        << "12\t34\t-6\t0.5\n"
                        << "garbage\n";
    LoudnessCache cache(file);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Find({"/a.flac", 12, 34}), (ReplayGainValues{-6.0, 0.5, {}, {}}));
    EXPECT_EQ(cache.Find({"/b.flac", 12, 34}), ReplayGainValues{}) << "nothing infinite is read back";
}

constexpr unsigned Rate = 44100;

// Writes a 1 kHz sine with the same samples in both channels. The level is that of the peak: -20
// dB is an amplitude of 0.1. For such a stereo tone the loudness in LUFS is practically the same
// number, which lets the tests work out the gains they expect.
void Tone(const fs::path& path, double dbfs, double seconds) {
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    WriteWav(path, Rate, 2, 16, static_cast<std::size_t>(seconds * Rate),
             [amplitude](std::size_t f, unsigned) {
                 return amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(f) / Rate);
             });
}

// Measured stays at -1 until the scan reports its end; Scan waits on that, and a scan that did not
// end shows as -1 in the tests.
struct Scanned {
    std::map<std::string, ReplayGainValues> Values; // by file name
    std::vector<std::pair<int, int>> Progress;
    int Measured = -1, Skipped = -1;
};

// Runs a whole scan with the calling thread as the main thread: the callbacks run inside RunOne,
// so they fill the result without a lock.
Scanned Scan(const std::vector<LoudnessJob>& jobs) {
    ManualPoster poster;
    Scanned s;
    LoudnessScan scan(poster, jobs,
                      {[&](const FileKey& key, const ReplayGainValues& v) {
                           s.Values[fs::path(key.Path).filename().string()] = v;
                       },
                       [&](int done, int total) { s.Progress.emplace_back(done, total); },
                       [&](int measured, int skipped) {
                           s.Measured = measured;
                           s.Skipped = skipped;
                       },
                       nullptr});
    // Ends when the finishing callback has set Measured, or when no callable came, so a scan that
    // hangs fails the test instead of blocking it.
    while (s.Measured < 0 && poster.RunOne()) {
    }
    return s;
}

// A file without a key still becomes a job, with size and time 0, so the scan itself has to deal
// with it. An empty album means the file is measured on its own.
LoudnessJob Job(const fs::path& path, const std::string& album, bool measured = false) {
    return {KeyOfFile(path.string()).value_or(FileKey{path.string(), 0, 0}), album, measured};
}

TEST(LoudnessScan, MeasuresTracksAndAlbumsSkipsWhatCannotBeDecodedAndWritesNoFile) {
    TempDir dir;
    Tone(dir / "a1.wav", -13.0, 5.0); // −13 LUFS: +(−5) dB against −18
    Tone(dir / "a2.wav", -23.0, 5.0); // −23 LUFS: +5 dB
    Tone(dir / "single.wav", -20.0, 3.0);
    WriteWav(dir / "silent.wav", Rate, 2, 16, Rate * 2, [](std::size_t, unsigned) { return 0.0; });
    std::ofstream(dir / "broken.mp3") << "no sound in here";
    const std::vector<std::string> names = {"a1.wav", "a2.wav", "single.wav", "silent.wav", "broken.mp3"};
    std::map<std::string, std::string> before;
    for (const auto& n : names)
        before[n] = Bytes(dir / n);

    const std::string album = AlbumKeyOf("", "Artist", "Album");
    EXPECT_EQ(album, AlbumKeyOf("Artist", "Someone else", "Album")) << "the album artist comes first";
    EXPECT_EQ(AlbumKeyOf("Artist", "Artist", ""), "") << "no album";
    // The album's two files are kept apart by another one on purpose: they must be grouped by
    // album key, not by being neighbours.
    const Scanned s =
        Scan({Job(dir / "a1.wav", album), Job(dir / "single.wav", ""), Job(dir / "a2.wav", album),
              Job(dir / "silent.wav", ""), Job(dir / "broken.mp3", "")});
    // The silent file counts as measured although it has no values; the undecodable one counts as
    // skipped, yet it moves the progress on too, so the progress reaches 5 of 5.
    EXPECT_EQ(s.Measured, 4);
    EXPECT_EQ(s.Skipped, 1);
    ASSERT_EQ(s.Progress.size(), 5u);
    EXPECT_EQ(s.Progress.back(), std::make_pair(5, 5));

    const ReplayGainValues& a1 = s.Values.at("a1.wav");
    const ReplayGainValues& a2 = s.Values.at("a2.wav");
    ASSERT_TRUE(a1.TrackGain && a2.TrackGain && a1.AlbumGain && a2.AlbumGain);
    EXPECT_NEAR(*a1.TrackGain, -5.0, 0.1);
    EXPECT_NEAR(*a2.TrackGain, 5.0, 0.1);
    EXPECT_EQ(*a1.AlbumGain, *a2.AlbumGain) << "one album, one gain";
    // The mean is taken over energy, not decibels: 10^-1.3 is 0.0501 and 10^-2.3 is 0.0050, their
    // mean 0.0276 is about -15.6 dB, so the gain is about -2.4 dB. A plain mean of -13 and -23
    // would give 0.
    EXPECT_NEAR(*a1.AlbumGain, -18.0 - (-15.6), 0.2) << "the louder half dominates the album";
    EXPECT_NEAR(*a1.TrackPeak, std::pow(10.0, -13.0 / 20.0), 0.003);
    EXPECT_EQ(a1.AlbumPeak, a1.TrackPeak) << "the album's peak is its loudest file's";
    const ReplayGainValues& single = s.Values.at("single.wav");
    // A missing gain becomes 99 and fails the comparison, where reading an empty optional would be
    // undefined. The expected value is -18 - (-20) = 2.
    EXPECT_NEAR(single.TrackGain.value_or(99), 2.0, 0.1);
    EXPECT_FALSE(single.AlbumGain) << "a row of no album has no album values";
    EXPECT_TRUE(s.Values.at("silent.wav").Empty()) << "silence has no gain, never an infinite one";
    EXPECT_EQ(s.Values.count("broken.mp3"), 0u);
    for (const auto& [name, v] : s.Values)
        for (const auto& x : {v.TrackGain, v.TrackPeak, v.AlbumGain, v.AlbumPeak})
            if (x) {
                EXPECT_TRUE(std::isfinite(*x)) << name;
            }
    for (const auto& n : names)
        EXPECT_EQ(Bytes(dir / n), before.at(n)) << n << " was written";
}

TEST(LoudnessScan, AnAlbumMeasuredAlreadyIsSkippedAndOneWithAnyNewFileIsMeasuredWhole) {
    TempDir dir;
    Tone(dir / "a1.wav", -20.0, 1.0);
    Tone(dir / "a2.wav", -20.0, 1.0);
    Tone(dir / "b1.wav", -20.0, 1.0);
    Tone(dir / "b2.wav", -20.0, 1.0);
    const std::string a = AlbumKeyOf("", "X", "A"), b = AlbumKeyOf("", "X", "B");
    // Album A is measured in full and is left out. In album B one file is new, so b1 is measured
    // again as well: the album's gain depends on the sound of both files.
    const Scanned s = Scan({Job(dir / "a1.wav", a, true), Job(dir / "a2.wav", a, true),
                            Job(dir / "b1.wav", b, true), Job(dir / "b2.wav", b, false)});
    EXPECT_EQ(s.Measured, 2);
    EXPECT_EQ(s.Values.count("a1.wav") + s.Values.count("a2.wav"), 0u);
    EXPECT_EQ(s.Values.count("b1.wav") + s.Values.count("b2.wav"), 2u);
}

TEST(LoudnessScan, RunsAtIdlePriorityAndStopsWhenDestroyed) {
    TempDir dir;
    std::vector<LoudnessJob> jobs;
    // Many files keep the scan busy, so that its thread is still there to be looked at after the
    // first callable and is stopped in mid-work at the end of the block.
    for (int i = 0; i < 40; ++i) {
        const fs::path file = dir / ("t" + std::to_string(i) + ".wav");
        Tone(file, -20.0, 2.0);
        jobs.push_back(Job(file, ""));
    }
    ManualPoster poster;
    int progress = 0;
    bool finished = false;
    {
        LoudnessScan scan(
            poster, jobs,
            {nullptr, [&](int, int) { ++progress; }, [&](int, int) { finished = true; }, nullptr});
        EXPECT_EQ(scan.Total(), 40);
        ASSERT_TRUE(poster.RunOne());
        // The loudness thread and the decoder's threads it uses run at nice 19.
        std::string line;
        bool sawIdle = false;
        // Linux lists one folder for each thread here, named by its thread id, with the thread's
        // name in "comm". getpriority takes such an id and gives that thread's own nice value.
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::getline(comm, line);
            if (line != "loudness")
                continue;
            EXPECT_EQ(
                getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry.path().filename().string()))),
                19);
            sawIdle = true;
        }
        // Without this the loop would pass even if no thread of that name had been found.
        EXPECT_TRUE(sawIdle);
    }
    poster.Drain(); // what it posted before it was stopped runs nothing
    // The one call is from the RunOne above. The poster outlives the scan, so callables still
    // queued must notice that the scan is gone.
    EXPECT_EQ(progress, 1);
    EXPECT_FALSE(finished);
}

// Cancelled once the first file is reported: the scan ends early with Cancelled, not Finished;
// what it reported are the first files, and of the album it was in the middle of, nothing.
TEST(LoudnessScan, ACancelledScanEndsAtTheNextFileAndReportsItsEnd) {
    TempDir dir;
    std::vector<LoudnessJob> jobs;
    for (int i = 0; i < 40; ++i) {
        const fs::path file = dir / ("t" + std::to_string(i) + ".wav");
        Tone(file, -20.0, 2.0);
        // The first two files stand alone and the other 38 form one album, so the cancel falls
        // before that album can be complete.
        jobs.push_back(Job(file, i < 2 ? "" : AlbumKeyOf("", "X", "Album")));
    }
    ManualPoster poster;
    std::vector<std::string> reported;
    bool finished = false;
    std::optional<int> cancelled;
    LoudnessScan scan(poster, jobs,
                      {[&](const FileKey& key, const ReplayGainValues&) {
                           reported.push_back(fs::path(key.Path).filename().string());
                       },
                       nullptr, [&](int, int) { finished = true; },
                       [&](int measured) { cancelled = measured; }});
    while (reported.empty() && poster.RunOne()) {
    }
    ASSERT_EQ(reported, std::vector<std::string>{"t0.wav"});
    scan.Cancel();
    // Cancelling does not end the scan at once: its end arrives as a posted callable, so the queue
    // has to be run until one of the two endings shows.
    while (!cancelled && !finished && poster.RunOne()) {
    }
    EXPECT_FALSE(finished);
    ASSERT_TRUE(cancelled);
    // The count given with the cancel must match the values really delivered, with no file counted
    // that was measured but not reported.
    EXPECT_EQ(*cancelled, static_cast<int>(reported.size()));
    // One or two are both right: t1.wav may have been finished before the cancel was seen. An
    // album's values wait for its last file, so t2.wav and later ones cannot appear.
    EXPECT_LE(reported.size(), 2u) << "no file of the album cut short";
    for (std::size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], "t" + std::to_string(i) + ".wav");
    EXPECT_FALSE(poster.RunOne(std::chrono::milliseconds(0))) << "nothing after its end";
}

} // namespace
} // namespace kelvaton::test

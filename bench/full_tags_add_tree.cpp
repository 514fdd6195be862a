// "Add dir" over a tree of 20,000 files of every format the decoder plays (copies of a few small
// files, each tagged the way taggers tag its format, with a cover), through the playlist's own
// AddFolder as the window calls it: rows per second with the full tags on and off, how long each row
// holds the main thread (the window lets its events run between rows, not during one), and the time
// the duration scan then takes until every row's length is known.
//
//   bench_full_tags_add_tree [files]     (default 20000)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TaggedPictures.h"
#include "audio/MainThreadNotifier.h"
#include "playlist/Playlist.h"
#include "playlist/TMyThread.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kelvaton;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The window's main thread as far as the scan needs it: posted work runs on this thread, in order.
// Post: any thread; RunUntil: the thread that made the poster. Mutex guards Queue.
class LoopPoster : public IMainThreadPoster {
public:
    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(Mutex);
            Queue.push_back(std::move(fn));
        }
        Changed.notify_one();
    }
    void RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(Mutex);
                if (!Changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return !Queue.empty(); }))
                    continue;
                fn = std::move(Queue.front());
                Queue.pop_front();
            }
            fn();
        }
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Queue;
};

struct Source {
    const char* Name;
    std::function<void(const fs::path&)> Tag;
};

// Per-row times of one pass, in microseconds.
void PrintRowTimes(std::vector<double> us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    const auto at = [&us](double q) {
        return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))];
    };
    std::printf(
        "    main thread held per row: median %.0f us, 99th %.0f us, 99.9th %.0f us, longest %.0f us\n",
        at(0.5), at(0.99), at(0.999), us.back());
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    char tmpl[] = "/tmp/kelvaton-bench-full-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;

    using namespace kelvaton::test;
    const std::string cover(12000, '\x5A');
    const TagTexts texts{"Første snø", "Åse Kleveland", "Svevende", "3/12",
                         "Diverse",    "1/2",           "2019",     "Viser"};
    const std::vector<Picture> pictures{{FrontCoverType, "image/jpeg", cover}};
    const std::vector<Source> sources = {
        {"mp3",
         [&](const fs::path& p) { WriteMp3Tags(p, texts, Id3v2Kind::V24Utf8), WritePictures(p, pictures); }},
        {"mp3",
         [&](const fs::path& p) {
             WriteId3v1(p, {"Track 05", "V1 Artist", "V1 Album"});
         }},
        {"wav", [&](const fs::path& p) { WriteWavId3v2(p, texts), WritePictures(p, pictures); }},
        {"flac", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
        {"ogg", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
        {"opus", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
        {"m4a", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
        {"wv", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
        {"aiff", [&](const fs::path& p) { WriteTags(p, texts), WritePictures(p, pictures); }},
    };
    std::vector<fs::path> made;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path p = dir / "src" / ("s" + std::to_string(i) + "." + sources[i].Name);
        MakeAudioFile(p, 0.3);
        sources[i].Tag(p);
        made.push_back(p);
        std::printf("source %-5s %6ju bytes\n", sources[i].Name,
                    static_cast<std::uintmax_t>(fs::file_size(p)));
    }

    // Artist folders of album folders of 20 files; the formats take turns.
    const fs::path root = dir / "Music";
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const fs::path folder =
            root / ("Artist " + std::to_string(i / 200)) / ("Album " + std::to_string(i / 20));
        fs::create_directories(folder);
        const fs::path& from = made[static_cast<std::size_t>(i) % made.size()];
        fs::copy_file(from, folder / ("song " + std::to_string(i) + from.extension().string()));
        bytes += fs::file_size(from);
    }
    std::printf("tree: %d files, %.0f MB (warm in the page cache, as a just-browsed folder is)\n", count,
                static_cast<double>(bytes) / 1e6);

    // What one length costs, by format (the scan measures each row once).
    for (std::size_t i = 0; i < made.size(); ++i) {
        constexpr int times = 20;
        const auto m0 = Clock::now();
        std::string text;
        for (int k = 0; k < times; ++k)
            text = GetSongTime(made[i].string());
        std::printf("length of one %-5s %7.2f ms (%s)\n", sources[i].Name,
                    Seconds(Clock::now() - m0) * 1000 / times, text.c_str());
    }

    for (const bool on : {false, true, false, true}) {
        Playlist list;
        list.SetEveryFormatAndTag(on);
        std::vector<double> rowTimes;
        rowTimes.reserve(static_cast<std::size_t>(count));
        auto last = Clock::now();
        const auto t0 = last;
        list.AddFolder(root.string(), [&] {
            const auto now = Clock::now();
            rowTimes.push_back(std::chrono::duration<double, std::micro>(now - last).count());
            last = now;
        });
        const double took = Seconds(Clock::now() - t0);
        std::printf("every format and tag %s: %d rows in %.2f s: %.0f files/s\n", on ? "on " : "off",
                    list.Count(), took, list.Count() / took);
        // The first wait is the folder walk and the first row: no event runs before the first row.
        if (!rowTimes.empty()) {
            std::printf("    main thread held before the first row (the folder walk): %.1f ms\n",
                        rowTimes[0] / 1000);
            rowTimes.erase(rowTimes.begin());
        }
        PrintRowTimes(rowTimes);

        // The scan the window starts after "Add dir".
        LoopPoster poster;
        const auto s0 = Clock::now();
        std::unique_ptr<TMyThread> scan;
        scan = std::make_unique<TMyThread>(poster, MakeFillTimeScan(list.TimeScan([](bool) {})));
        poster.RunUntil([&scan] { return scan->Finished(); });
        const double scanned = Seconds(Clock::now() - s0);
        std::map<std::string, int> unknown;
        for (const PlaylistEntry& row : list.Rows())
            if (row.Time == TimePlaceholder || row.Time == ":.")
                ++unknown[fs::path(row.Path).extension().string()];
        std::printf("    duration scan: every length known after %.2f s (%.0f rows/s)", scanned,
                    list.Count() / scanned);
        for (const auto& [extension, n] : unknown)
            std::printf(", %d %s without", n, extension.c_str());
        std::printf("\n");
    }
    fs::remove_all(dir);
    return 0;
}

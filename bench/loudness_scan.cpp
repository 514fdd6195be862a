// "Measure loudness" over many rows: 500 files by default (FLAC and MP3 in turn, a tone with noise,
// each its own file), measured per track and per album (ten rows an album) on the loudness thread
// at idle priority, while this program's main thread keeps a 10 ms tick and runs what the scan
// posts, as the window's would. Prints the rows per second, how many times faster than real time
// the audio was measured, the CPU time taken, and how late the main thread's ticks came meanwhile.
//
//   bench_loudness_scan [rows] [seconds per file]     (default 500 rows of 10 s)

#include "WavWriter.h"
#include "audio/MainThreadNotifier.h"
#include "playlist/LoudnessScan.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A 440 Hz tone with noise, so every row has something to measure.
void WriteSource(const fs::path& path, double seconds) {
    constexpr unsigned rate = 44100;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    kelvaton::test::WriteWav(
        path, rate, 2, 16, static_cast<std::size_t>(seconds * rate), [&](std::size_t f, unsigned) {
            return std::clamp(
                0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / rate) + noise(random), -1.0, 1.0);
        });
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 500;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const fs::path dir = fs::temp_directory_path() / ("kelvaton-bench-loudness-" + std::to_string(getpid()));
    fs::create_directories(dir);
    WriteSource(dir / "source.wav", seconds);
    const std::string src = (dir / "source.wav").string();
    if (std::system(("gst-launch-1.0 -q filesrc location='" + src +
                     "' ! wavparse ! audioconvert ! flacenc ! filesink location='" +
                     (dir / "source.flac").string() + "' >/dev/null 2>&1")
                        .c_str()) != 0 ||
        std::system(("lame --quiet -b 192 '" + src + "' '" + (dir / "source.mp3").string() + "'").c_str()) !=
            0) {
        std::fprintf(stderr, "could not encode the files (gst-launch-1.0 with flacenc, lame)\n");
        return 1;
    }
    std::vector<kelvaton::LoudnessJob> jobs;
    for (int i = 0; i < rows; ++i) {
        const char* kind = i % 2 ? "mp3" : "flac";
        const fs::path file = dir / ("row" + std::to_string(i) + "." + kind);
        fs::copy_file(dir / (std::string("source.") + kind), file);
        jobs.push_back(
            {*kelvaton::KeyOfFile(file.string()), "Artist\nAlbum " + std::to_string(i / 10), false});
    }

    kelvaton::ManualPoster poster;
    int measured = -1, skipped = 0;
    std::vector<double> lateness; // ms, per 10 ms tick of the main thread
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    {
        kelvaton::LoudnessScan scan(poster, jobs,
                                    {nullptr, nullptr,
                                     [&](int m, int s) {
                                         measured = m;
                                         skipped = s;
                                     },
                                     nullptr});
        auto next = Clock::now();
        while (measured < 0) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            lateness.push_back(std::chrono::duration<double, std::milli>(Clock::now() - next).count());
            poster.Drain();
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::sort(lateness.begin(), lateness.end());
    const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
    const double worst = lateness.empty() ? 0 : lateness.back();
    std::printf("rows measured: %d (skipped %d), %.0f s of audio each, FLAC and MP3 in turn, albums of 10\n",
                measured, skipped, seconds);
    std::printf("wall: %.2f s   rows per second: %.1f   against real time: %.0fx   CPU: %.2f s (%.0f%% of "
                "one core)\n",
                wall, measured / wall, measured * seconds / wall, cpu, 100 * cpu / wall);
    std::printf(
        "main thread's 10 ms tick meanwhile: %zu ticks, late by %.2f ms at the 99th percentile, %.2f ms at "
        "most\n",
        lateness.size(), p99, worst);
    fs::remove_all(dir);
    return measured == rows ? 0 : 1;
}

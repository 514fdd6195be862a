// How soon Pause, Stop and a seek are heard: a tone plays through player -> mixer -> output as the
// main window wires them, and the sink's monitor is recorded. For Pause and Stop, the time from the
// command to the first frame of the silence that follows it; for a seek from a silent part of the
// file into its tone, the time from the seek to the first loud frame. Each is repeated and printed
// as min, median and max.
//
//   bench_transport_latency [--times N] [--monitor SOURCE]
//
// The figures include parec's own latency (a few milliseconds). The sound server must be running
// (`source scripts/sound-server.sh; kelvaton_start_sound` starts the private one).

#include "chain_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace kelvaton;
using namespace kelvaton::bench;
using namespace std::chrono_literals;

namespace {

constexpr double ToneSeconds = 20.0; // the file: a tone, then as long again of silence
constexpr int Loud = static_cast<int>(0.2 * 32767);
constexpr int Quiet = static_cast<int>(0.01 * 32767);
constexpr std::size_t SilentRun = 441; // 10 ms below Quiet counts as silence

void WriteToneThenSilence(const std::string& path) {
    WriteSineWav(path, 2 * ToneSeconds, 1000, 0.5);
    // Zero the second half of the data (after the 44-byte header).
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const auto half = static_cast<std::streamoff>(ToneSeconds * 44100) * 4;
    f.seekp(44 + half);
    const std::vector<char> zeros(static_cast<std::size_t>(half), 0);
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Waits until the monitor has recorded `what` since cursor; the frame where it begins, or SIZE_MAX.
enum class Heard { Loud, Silent };
std::size_t WaitFor(ManualPoster& poster, MonitorTap& tap, std::size_t cursor, Heard what) {
    std::size_t run = 0, start = 0, found = SIZE_MAX;
    poster.RunUntil(
        [&] {
            return tap.Scan(cursor, [&](std::int16_t s, std::size_t f) {
                if (what == Heard::Loud) {
                    if (std::abs(s) > Loud)
                        found = f;
                } else {
                    if (std::abs(s) > Quiet) {
                        run = 0;
                    } else if (run++ == 0) {
                        start = f;
                    }
                    if (run >= SilentRun)
                        found = start;
                }
                return found != SIZE_MAX;
            });
        },
        20s);
    return found;
}

double Since(MonitorTap& tap, std::size_t frame, Clock::time_point when) {
    return std::chrono::duration<double, std::milli>(tap.HeardAt(frame) - when).count();
}

void Print(const char* what, std::vector<double> delays) {
    if (delays.empty()) {
        std::printf("%-22s nothing heard\n", what);
        return;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("%-22s min %4.0f ms, median %4.0f ms, max %4.0f ms (%zu times)\n", what, delays.front(),
                delays[delays.size() / 2], delays.back(), delays.size());
}

} // namespace

int main(int argc, char** argv) {
    int times = 9;
    std::string monitor = "kelvaton_null.monitor";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--times" && i + 1 < argc)
            times = std::max(1, std::atoi(argv[++i]));
        else if (a == "--monitor" && i + 1 < argc)
            monitor = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--times N] [--monitor SOURCE]\n", argv[0]);
            return 2;
        }
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvaton-transport-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tone.wav").string();
    WriteToneThenSilence(file);

    MonitorTap tap(monitor);
    ManualPoster poster; // this thread plays the main thread
    poster.RunUntil([&] { return tap.Frames() > 0; }, 5s);
    if (tap.Frames() == 0) {
        std::fprintf(stderr, "nothing recorded from %s: is the sound server running?\n", monitor.c_str());
        return 1;
    }

    std::vector<double> pause, stop, seek;
    {
        WindowChain chain(poster, 1.0);
        chain.Player.SetFileName(file);
        auto playLoud = [&] {
            const std::size_t cursor = tap.Frames();
            chain.Player.Start();
            return WaitFor(poster, tap, cursor, Heard::Loud) != SIZE_MAX;
        };
        for (int i = 0; i < times; ++i) {
            if (!playLoud())
                break;
            poster.RunUntil([] { return false; }, 300ms);
            std::size_t cursor = tap.Frames();
            auto when = Clock::now();
            chain.Player.Pause();
            if (const std::size_t f = WaitFor(poster, tap, cursor, Heard::Silent); f != SIZE_MAX)
                pause.push_back(Since(tap, f, when));
            cursor = tap.Frames();
            chain.Player.Resume();
            WaitFor(poster, tap, cursor, Heard::Loud);
            poster.RunUntil([] { return false; }, 300ms);

            cursor = tap.Frames();
            when = Clock::now();
            chain.Player.Stop();
            if (const std::size_t f = WaitFor(poster, tap, cursor, Heard::Silent); f != SIZE_MAX)
                stop.push_back(Since(tap, f, when));

            // From the silent half into the tone.
            chain.Player.Start();
            chain.Player.Seek(static_cast<std::int64_t>((ToneSeconds + 2) * 10'000'000));
            cursor = tap.Frames();
            WaitFor(poster, tap, cursor, Heard::Silent);
            poster.RunUntil([] { return false; }, 300ms);
            cursor = tap.Frames();
            when = Clock::now();
            chain.Player.Seek(5 * 10'000'000);
            if (const std::size_t f = WaitFor(poster, tap, cursor, Heard::Loud); f != SIZE_MAX)
                seek.push_back(Since(tap, f, when));
            chain.Player.Stop();
        }
        std::printf("device buffer %lld ms\n", static_cast<long long>(chain.Out.DeviceBufferTime().count()));
    }
    Print("Pause, silent after", pause);
    Print("Stop, silent after", stop);
    Print("seek, heard after", seek);
    std::filesystem::remove_all(dir);
    return pause.empty() || stop.empty() || seek.empty() ? 1 : 0;
}

// How late a change of the master coefficient is heard: a 1 kHz tone plays through player -> mixer
// -> output with the master at 0; the master is set to 1 and the time until the tone appears at
// the sink's monitor is measured, a few times right after the start, and again after the chain
// has idled (player stopped, the mixer sending silence on its slightly fast clock) for a while.
// With --band the same for one equalizer band: the window's equalizer (switched on) sits between
// the mixer and the output, every band at 0, and the 1 kHz band goes from 0 to 1.
// With --meter: for each change, how long after the tone is heard a VU meter (10 ms periods)
// listening at the output's heard pin, as the window's meters do, shows it, beside one listening
// at the mixer's output as the meters did before (a negative figure: shown before it was heard).
//
//   bench_chain_latency [--idle SECONDS | --full] [--monitor SOURCE] [--unbounded] [--band] [--meter]
//
// --idle: idle time before the second measurement (default 60 s); --full: ten minutes.
// --monitor: the monitor source to record (default kelvaton_null.monitor, the private server's).
// --unbounded: no bound on what waits for the device and a one-second device buffer, as the chain
//              was before the bound: shows the delay growing with the idle time.
// The figures include parec's own latency (a few milliseconds).

#include "chain_support.h"

#include "eq/ALGraphicEqualizer.h"
#include "meters/ALVUMeter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace kelvaton;
using namespace kelvaton::bench;
using namespace std::chrono_literals;

namespace {

// The main thread keeps running what the stages post (the loop at the end of the file) while it
// waits for what the monitor records.
// The control whose change is timed: the master, or one equalizer band.
using Control = std::function<void(double)>;

// Where a meter shows the tone: the first time its level passes a tenth of full scale after the
// change (Armed), on the benchmark thread as the window's main thread would see it.
struct MeterWatch {
    const char* Name;
    std::optional<Clock::time_point> ShownAt;
    bool Armed = false;
    std::vector<double> AfterHeard; // ms, one per change
};

std::vector<double> Measure(ManualPoster& poster, const Control& set, MonitorTap& tap, int times,
                            std::vector<MeterWatch*> meters = {}) {
    const auto loud = static_cast<int>(0.1 * 32767);
    const auto quiet = static_cast<int>(0.05 * 32767);
    std::vector<double> delays;
    for (int i = 0; i < times; ++i) {
        // Silence first, and wait until it has reached the ear (a quarter second of it).
        std::size_t cursor = tap.Frames();
        set(0);
        std::size_t run = 0;
        const bool silent = poster.RunUntil(
            [&] {
                return tap.Scan(cursor, [&](std::int16_t s, std::size_t) {
                    run = std::abs(s) > quiet ? 0 : run + 1;
                    return run >= 11025;
                });
            },
            120s);
        if (!silent) {
            std::printf("  change %d: the tone never fell silent\n", i + 1);
            continue;
        }
        cursor = tap.Frames(); // nothing recorded from here on was made before the change
        const auto changed = Clock::now();
        for (MeterWatch* m : meters) {
            m->ShownAt.reset();
            m->Armed = true;
        }
        set(1.0);
        std::size_t frame = 0;
        const bool heard = poster.RunUntil(
            [&] {
                return tap.Scan(cursor, [&](std::int16_t s, std::size_t f) {
                    frame = f;
                    return std::abs(s) > loud;
                });
            },
            120s);
        if (!heard) {
            std::printf("  change %d: not heard within 120 s\n", i + 1);
            continue;
        }
        const Clock::time_point heardAt = tap.HeardAt(frame);
        delays.push_back(std::chrono::duration<double, std::milli>(heardAt - changed).count());
        for (MeterWatch* m : meters) {
            poster.RunUntil([&] { return m->ShownAt.has_value(); }, 2s);
            m->Armed = false;
            if (m->ShownAt)
                m->AfterHeard.push_back(
                    std::chrono::duration<double, std::milli>(*m->ShownAt - heardAt).count());
        }
    }
    return delays;
}

void Print(const char* what, std::vector<double> delays) {
    if (delays.empty()) {
        std::printf("%s: no change was heard\n", what);
        return;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("%s: min %.0f ms, median %.0f ms, max %.0f ms (%zu changes)\n", what, delays.front(),
                delays[delays.size() / 2], delays.back(), delays.size());
}

} // namespace

int main(int argc, char** argv) {
    int idleSeconds = 60;
    std::string monitor = "kelvaton_null.monitor";
    bool unbounded = false;
    bool band = false;
    bool meter = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--idle" && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else if (a == "--full")
            idleSeconds = 600;
        else if (a == "--monitor" && i + 1 < argc)
            monitor = argv[++i];
        else if (a == "--unbounded")
            unbounded = true;
        else if (a == "--band")
            band = true;
        else if (a == "--meter")
            meter = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--idle SECONDS | --full] [--monitor SOURCE] [--unbounded] [--band] "
                         "[--meter]\n",
                         argv[0]);
            return 2;
        }
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelvaton-latency-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tone.wav").string();
    WriteSineWav(file, 20.0, 1000, 0.5);

    MonitorTap tap(monitor);
    // An idle null sink answers in 2-second periods until a low-latency client is connected.
    ManualPoster poster; // this thread plays the main thread
    poster.RunUntil([&] { return tap.Frames() > 0; }, 5s);
    if (tap.Frames() == 0) {
        std::fprintf(stderr, "nothing recorded from %s: is the sound server running?\n", monitor.c_str());
        return 1;
    }

    int result = 0;
    {
        WindowChain chain(poster, band ? 1.0 : 0.0);
        // The window's equalizer, between the mixer and the output, for --band.
        TALGraphicEqualizer eq;
        Control set = [&](double v) {
            chain.Mix.Channel(0).SetCoeficient(v);
            chain.Mix.Channel(1).SetCoeficient(v);
        };
        if (band) {
            eq.SetWindowType(TSLWindowType::wtBlackman);
            eq.SetAlpha(1.0);
            for (double f : {30.0, 60.0, 180.0, 400.0, 600.0, 1000.0, 2000.0, 4000.0, 6000.0, 8000.0})
                eq.Channels().Add(f, 0.0);
            eq.SetEnabled(true);
            chain.Mix.OutputPin().Disconnect(chain.Out.InputPin());
            chain.Mix.OutputPin().Connect(eq.InputPin());
            eq.OutputPin().Connect(chain.Out.InputPin());
            set = [&](double v) { eq.Channels()[5].SetCoeficient(v); };
        }
        // --meter: one meter where the window's listen, one where they listened before.
        MeterWatch heardWatch{"meter at the output's heard pin", {}, false, {}};
        MeterWatch madeWatch{"meter at the mixer's output", {}, false, {}};
        std::vector<MeterWatch*> watches;
        TALVUMeter heardMeter(poster), madeMeter(poster);
        if (meter) {
            for (auto [m, watch] : {std::pair{&heardMeter, &heardWatch}, std::pair{&madeMeter, &madeWatch}}) {
                m->SetPeriod(10);
                m->SetOnValueChange([watch](TALCommonMeter&, int channel, double value, double maximum) {
                    if (watch->Armed && !watch->ShownAt && channel == 0 && value > 0.1 * maximum)
                        watch->ShownAt = Clock::now();
                });
                watches.push_back(watch);
            }
            chain.Out.HeardOutputPin().Connect(heardMeter.InputPin());
            chain.Mix.OutputPin().Connect(madeMeter.InputPin());
        }
        if (unbounded) {
            chain.Out.SetMaxQueuedBlocks(1'000'000);
            chain.Out.SetDeviceBufferTime(1000ms);
        }
        chain.Player.SetLoop(true);
        chain.Player.SetFileName(file);
        try {
            chain.Player.Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        poster.RunUntil([] { return false; }, 1500ms);
        std::printf("queue bound %zu blocks, device buffer %lld ms\n", chain.Out.MaxQueuedBlocks(),
                    static_cast<long long>(chain.Out.DeviceBufferTime().count()));
        Print("after a fresh start", Measure(poster, set, tap, 7, watches));
        for (MeterWatch* m : watches)
            Print((std::string(m->Name) + ", shown after heard").c_str(), m->AfterHeard);

        chain.Player.Stop();
        std::printf("idling %d s (player stopped, the mixer sends silence)...\n", idleSeconds);
        std::fflush(stdout);
        const auto idleStart = Clock::now();
        const std::uint64_t droppedBefore = chain.Out.DroppedBlocks();
        poster.RunUntil([] { return false; }, std::chrono::seconds(idleSeconds));
        const double idled = std::chrono::duration<double>(Clock::now() - idleStart).count();
        std::printf("blocks dropped while idling: %llu (%.2f %% of the blocks of %.0f s)\n",
                    static_cast<unsigned long long>(chain.Out.DroppedBlocks() - droppedBefore),
                    100.0 * static_cast<double>(chain.Out.DroppedBlocks() - droppedBefore) /
                        (idled * 44100 / 1024),
                    idled);
        chain.Player.Start();
        poster.RunUntil([] { return false; }, 1500ms);
        const auto after = Measure(poster, set, tap, 7);
        Print("after idling", after);
        chain.Player.Stop();
        if (after.empty())
            result = 1;
    }
    std::filesystem::remove_all(dir);
    return result;
}

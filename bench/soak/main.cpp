// Soak: the real main window (offscreen) plays a looping list of tone files through the whole chain
// to the sound server for a long time, while a driver on the main thread moves the sliders,
// toggles the equalizer and the mute, seeks (some close to a row's end, so that the next row joins
// it) and changes rows at random. Every few seconds a probe (mute on, mute off, a master jump)
// measures how long a control change takes to be heard at the sink's monitor. Prints: resident
// memory at start, after warm-up and at the end; the largest delay from a control change to its
// effect, early in the run and late in it; dropouts heard, and how many rows were joined; errors
// shown; threads alive at the end and after the window is gone.
//
// Each row plays for a few seconds before the run begins, and the first minute of the run is its
// warm-up: what the program keeps for good on its first use of each kind of file is in place before
// the memory baseline is taken.
//
// Goals: memory flat after warm-up, the delay as fresh at the end as at the start, no dropout, no
// deadlock (a watchdog ends the run with a message when the main thread stops coming back).
//
// A reference stream tells the machine's dropouts from the player's: a bare pipeline (a sine straight
// into the same kind of device, with the same device buffer) plays to a second sound server of its
// own all through the run, and its monitor is listened to in the same way. A dropout that the
// reference stream also had at the same moment came from the machine (a processor held away, the
// sound servers late), not from anything the player does.
//
// Usage: bench_soak [--minutes N] [--quick] [--seed S] [--only KIND] [--device-buffer MS]
//                   [--no-reference]
//   --minutes N  length of the soak in minutes (default 10; fractions allowed)
//   --quick      a one-minute run for trying it
//   --only KIND  only one kind of action, to find which one costs: master, band, eq, mute, seek,
//                row, end (a seek close to the row's end, then the join), or play (no action and
//                no probe: the list just plays)
//   --device-buffer MS  the sound output's device buffer instead of the window's setting
//   --no-reference      without the reference stream
// Needs a sound server: the private one of scripts/sound-server.sh (PULSE_SERVER), or else one of
// its own is started for the run.
//
// The parts: Processes.h (child processes, sound servers), ProcessFigures.h (memory, threads, load),
// Hearing.h (the monitor's analysis, the reference stream), Watch.h (machine stalls, the watchdog),
// Driver.h (the actions and the probes), Report.h (the minute lines and the final report); here the
// command line, the list of tone files, the run itself and the figures gathered for the report.

#include "Driver.h"
#include "Hearing.h"
#include "ProcessFigures.h"
#include "Processes.h"
#include "Report.h"
#include "Watch.h"
#include "app/KelvatonApplication.h"
#include "platform/SoundClientSettings.h"
#include "app/Unit1.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvaton::soak {
namespace {

struct Options {
    double Minutes = 10;
    std::uint32_t Seed = 12;
    std::string Only;
    int DeviceBufferMs = 0; // 0: as the window sets it
    bool Reference = true;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc)
            o.Minutes = std::atof(argv[++i]);
        else if (a == "--quick")
            o.Minutes = 1;
        else if (a == "--seed" && i + 1 < argc)
            o.Seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--only" && i + 1 < argc)
            o.Only = argv[++i];
        else if (a == "--device-buffer" && i + 1 < argc)
            o.DeviceBufferMs = std::atoi(argv[++i]);
        else if (a == "--no-reference")
            o.Reference = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--minutes N] [--quick] [--seed S] [--only KIND] [--device-buffer MS] "
                         "[--no-reference]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (!(o.Minutes > 0))
        o.Minutes = 10;
    return o;
}

// A stereo 16-bit sine WAV file of the given length, at half of full scale.
void WriteToneWav(const fs::path& path, double seconds, double frequency) {
    kelvaton::bench::WriteSineWav(path.string(), seconds, frequency, 0.5);
}

} // namespace
} // namespace kelvaton::soak

int main(int argc, char** argv) {
    using namespace kelvaton::soak;
    const Options options = Parse(argc, argv);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, StopChildrenAndDie);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::optional<OwnSoundServer> ownServer;
    if (!std::getenv("PULSE_SERVER") || !Run("pactl info >/dev/null 2>&1"))
        ownServer.emplace();
    Run("pactl set-sink-volume @DEFAULT_SINK@ 65536");
    // As the program's own start does: the sound connections copy their blocks.
    kelvaton::PreferCopyingSoundTransport();

    kelvaton::KelvatonApplication app(argc, argv);
    app.setApplicationDisplayName("Kelvaton");

    std::printf("soak: %.1f minutes, seed %u%s%s\n", options.Minutes, options.Seed,
                options.Only.empty() ? "" : ", only ", options.Only.c_str());
    TempFolder folder;
    const double toneSeconds = 90;
    const double frequencies[] = {440, 660, 880, 1250};
    std::vector<std::string> songs;
    for (int i = 0; i < 4; ++i) {
        const fs::path wav = folder.Path / ("tone" + std::to_string(i) + ".wav");
        WriteToneWav(wav, toneSeconds, frequencies[i]);
        if (i % 2 == 1) { // every other row an MP3, decoded as it plays
            const fs::path mp3 = folder.Path / ("tone" + std::to_string(i) + ".mp3");
            if (!Run("lame --quiet -b 192 '" + wav.string() + "' '" + mp3.string() + "'")) {
                std::fprintf(stderr, "lame failed\n");
                return 1;
            }
            fs::remove(wav);
            songs.push_back(mp3.string());
        } else {
            songs.push_back(wav.string());
        }
    }

    MonitorAnalyser monitor("kelvaton_null.monitor");
    // Started before the threads are first counted: its reader thread is the run's own.
    const auto deviceBuffer = options.DeviceBufferMs > 0
                                  ? std::max(std::chrono::milliseconds(options.DeviceBufferMs),
                                             kelvaton::TALDSAudioOut::LeastDeviceBufferTime)
                                  : kelvaton::TALDSAudioOut::DefaultDeviceBufferTime;
    std::optional<ReferenceStream> reference;
    if (options.Reference)
        reference.emplace(deviceBuffer);
    Watchdog watchdog(20s);
    std::vector<std::unique_ptr<MachineCanary>> canaries; // one on each processor
    for (int cpu = 0; cpu < std::max(1, static_cast<int>(std::thread::hardware_concurrency())); ++cpu)
        canaries.push_back(std::make_unique<MachineCanary>(monitor, MachineCanary::Level::Highest, cpu));
    MachineCanary streamCanary(monitor, MachineCanary::Level::StreamThreads);
    SoakDialogs dialogs;
    app.SetErrorBox(&dialogs);
    const int threadsBefore = ThreadCount();
    const long rssBefore = ResidentKiB();

    auto form = [&] {
        kelvaton::WindowOptions o;
        o.Dialogs = &dialogs;
        o.StateFolder = folder.Path;
        o.CompletionMs = 0;
        return std::make_unique<kelvaton::TForm1>(std::move(o));
    }();
    form->show();
    if (options.DeviceBufferMs > 0)
        form->ALDSAudioOut1->SetDeviceBufferTime(deviceBuffer);
    std::printf("device buffer %lld ms\n",
                static_cast<long long>(form->ALDSAudioOut1->DeviceBufferTime().count()));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        kelvaton::PlaylistEntry e;
        e.Path = songs[i];
        e.Number = e.LoadNumber = kelvaton::NumberText(static_cast<long long>(i) + 1);
        e.Artist = fs::path(songs[i]).filename().string();
        e.Album = "Ismeretlen";
        e.Songs = e.Artist + " - ";
        e.Time = kelvaton::TimePlaceholder;
        form->Playlist().Append(e);
    }

    Soak soak(*form, monitor, watchdog, options.Seed, options.Only, options.Minutes * 60);
    soak.TourTheList(3s);
    // Warm-up: a minute (or a tenth of a short run) of the same work before the memory baseline.
    const auto start = Clock::now();
    const double total = options.Minutes * 60;
    const double warmUp = std::min(60.0, total / 10);
    soak.Pump(1s);
    soak.CountFrom = monitor.Frames();
    const int threadsPlaying = ThreadCount();
    const std::string loadAtStart = LoadAverage();
    const long rssStart = ResidentKiB();
    long rssWarm = -1;
    HeapFigures heapWarm{};
    double nextProbe = 2;
    double nextReport = 60;
    std::vector<std::pair<double, long>> rssSamples;
    std::uniform_int_distribution<int> pause(80, 400);
    std::mt19937 pauses(options.Seed + 1);
    for (;;) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t >= total)
            break;
        if (rssWarm < 0 && t >= warmUp) {
            rssWarm = ResidentKiB();
            heapWarm = Heap();
        }
        if (t >= nextProbe && soak.Probing()) {
            soak.RunProbes(t);
            nextProbe = t + 5;
        } else {
            soak.RandomAction();
        }
        if (t >= nextReport) {
            rssSamples.emplace_back(t, PrintMinute(t, soak));
            nextReport += 60;
        }
        soak.Pump(std::chrono::milliseconds(pause(pauses)));
    }
    // Measured once more after the soak, calmly: as fresh as at the start?
    soak.Pump(1s);
    const double end = std::chrono::duration<double>(Clock::now() - start).count();
    if (soak.Probing())
        soak.RunProbes(end);
    const long rssEnd = ResidentKiB();
    const std::string rssEndParts = ResidentParts();
    const HeapFigures heapEnd = Heap();
    const int threadsEnd = ThreadCount();
    const std::vector<Dropout> dropouts = soak.Dropouts();
    const std::string threadNames = ThreadNames();
    const auto droppedLate = form->ALDSAudioOut1->DroppedBlocks();
    const bool referencePlayed = reference && reference->Playing();
    const std::vector<ReferenceStream::Span> referenceSilences =
        reference ? reference->SilencesSince(monitor.MonotonicSecondsAt(soak.CountFrom))
                  : std::vector<ReferenceStream::Span>{};
    const auto underruns = form->ALDSAudioOut1->Underruns();
    const auto demanded = form->ALDSAudioOut1->DemandedTicks();

    form->Timer1->stop();
    form->Player->Stop();
    form.reset();
    const auto gone = Clock::now();
    soak.Pump(500ms);
    const int threadsAfter = ThreadCount();
    const std::string threadNamesAfter = ThreadNames();
    // GStreamer's streaming threads come from GLib's thread pool, which keeps a finished thread
    // idle (under its last name) for a while in case another task wants it: wait for those to
    // retire before judging whether anything of the window outlived it.
    while (ThreadCount() > threadsBefore && Clock::now() - gone < 30s)
        soak.Pump(500ms);
    const double retireSeconds = std::chrono::duration<double>(Clock::now() - gone).count();

    PrintReport(Figures{.End = end,
                        .Total = total,
                        .WarmUp = warmUp,
                        .RssBefore = rssBefore,
                        .RssStart = rssStart,
                        .RssWarm = rssWarm,
                        .RssEnd = rssEnd,
                        .RssEndParts = rssEndParts,
                        .HeapWarm = heapWarm,
                        .HeapEnd = heapEnd,
                        .Dropouts = dropouts,
                        .DroppedLate = static_cast<unsigned long long>(droppedLate),
                        .Underruns = static_cast<unsigned long long>(underruns),
                        .Demanded = static_cast<unsigned long long>(demanded),
                        .ReferenceRun = reference.has_value(),
                        .ReferencePlayed = referencePlayed,
                        .ReferenceSilences = referenceSilences,
                        .ThreadsBefore = threadsBefore,
                        .ThreadsPlaying = threadsPlaying,
                        .ThreadsEnd = threadsEnd,
                        .ThreadsAfter = threadsAfter,
                        .ThreadNames = threadNames,
                        .ThreadNamesAfter = threadNamesAfter,
                        .RetireSeconds = retireSeconds,
                        .LoadAtStart = loadAtStart,
                        .ErrorBoxes = dialogs.Errors.size()},
                soak, monitor, canaries, streamCanary);
    return 0;
}

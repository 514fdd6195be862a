#pragma once
// What the sink's monitor hears: the analysis of a monitor recording, and the reference stream
// that tells the machine's dropouts from the player's.
#include "Common.h"
#include "Processes.h"
#include "StereoPipe.h"
#include "audio/ALDSAudioOut.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton::soak {

// Records the monitor through parec and analyses it as it arrives, keeping only what the run needs
// (so that the recording itself does not grow the process): the RMS of every 10 ms block for the
// last minute, and every run of at least 16 near-silent frames (candidate dropouts).
//
// Threads: the reader thread (analysis) and the main thread (queries). Mutex guards everything
// below it; the reader takes it once per block, the main thread for each query.
class MonitorAnalyser {
public:
    static constexpr std::size_t BlockFrames = 441; // 10 ms
    static constexpr std::size_t KeptBlocks = 6000; // one minute
    struct Silence {
        std::uint64_t Start, Frames;
    };

    // server: the sound server's address; empty for the one PULSE_SERVER names.
    explicit MonitorAnalyser(const std::string& source, const std::string& server = {}) {
        ReserveTouched(Runs, 20000); // the run's own records must not show as the program's growth
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        ReadFd = fds[0];
        std::vector<std::string> argv{"parec",        "-d",           source,  "--format=s16le",
                                      "--rate=44100", "--channels=2", "--raw", "--latency-msec=10"};
        if (!server.empty())
            argv.insert(argv.begin(), {"env", "PULSE_SERVER=" + server});
        Parec.emplace(argv, fds[1]);
        close(fds[1]);
        Reader = std::thread([this] { ReadLoop(); });
    }
    ~MonitorAnalyser() {
        Parec.reset();
        Reader.join();
        close(ReadFd);
    }

    std::uint64_t Frames() {
        std::lock_guard lock(Mutex);
        return TotalFrames;
    }
    // When a frame was played, in seconds of the monotonic clock (the one the kernel's scheduler
    // trace can use), so that a dropout can be looked up in such a trace. Frames come at the sink's
    // steady rate; the origin is the earliest any read could place frame 0.
    double MonotonicSecondsAt(std::uint64_t frame) {
        std::lock_guard lock(Mutex);
        return Origin + static_cast<double>(frame) / Rate;
    }
    // RMS (fraction of full scale, louder channel) of the 10-ms block that starts at frame `block *
    // BlockFrames`; nullopt when not recorded yet or already forgotten.
    std::optional<double> BlockRms(std::uint64_t block) {
        std::lock_guard lock(Mutex);
        if (block >= DoneBlocks || block + KeptBlocks < DoneBlocks)
            return std::nullopt;
        return Blocks[block % KeptBlocks];
    }
    std::vector<Silence> Silences() {
        std::lock_guard lock(Mutex);
        std::vector<Silence> all = Runs;
        if (Run >= MinRun)
            all.push_back({TotalFrames - Run, Run});
        return all;
    }
    bool Ended() {
        std::lock_guard lock(Mutex);
        return Eof;
    }

private:
    static constexpr std::uint64_t MinRun = 16;
    static constexpr int Quiet = 33; // 0.001 of full scale

    void ReadLoop() {
        test::ReadStereoFrames(
            ReadFd,
            [this](const std::int16_t* samples, std::size_t frames) {
                {
                    std::lock_guard lock(Mutex);
                    for (std::size_t f = 0; f < frames; ++f)
                        Frame(samples[2 * f], samples[2 * f + 1]);
                }
                const double now =
                    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                        .count();
                std::lock_guard lock(Mutex);
                Origin = std::min(Origin, now - static_cast<double>(TotalFrames) / Rate);
            },
            8192);
        std::lock_guard lock(Mutex);
        Eof = true;
    }
    // Mutex held.
    void Frame(std::int16_t l, std::int16_t r) {
        const double fl = l / 32767.0, fr = r / 32767.0;
        SumL += fl * fl;
        SumR += fr * fr;
        if (std::abs(l) <= Quiet && std::abs(r) <= Quiet) {
            ++Run;
        } else {
            if (Run >= MinRun)
                Runs.push_back({TotalFrames - Run, Run});
            Run = 0;
        }
        ++TotalFrames;
        if (TotalFrames % BlockFrames == 0) {
            Blocks[DoneBlocks % KeptBlocks] = std::sqrt(std::max(SumL, SumR) / BlockFrames);
            ++DoneBlocks;
            SumL = SumR = 0;
        }
    }

    int ReadFd = -1;
    std::optional<Child> Parec;
    std::thread Reader;
    std::mutex Mutex;
    std::uint64_t TotalFrames = 0;
    double Origin = std::numeric_limits<double>::max();
    std::uint64_t DoneBlocks = 0;
    std::vector<double> Blocks = std::vector<double>(KeptBlocks);
    double SumL = 0, SumR = 0;
    std::uint64_t Run = 0;
    std::vector<Silence> Runs;
    bool Eof = false;
};

// The reference stream: a sine played by a bare GStreamer pipeline to a sound server of its own, with
// the device buffer and period the player's output uses, and the monitor of that server listened to.
// The pipeline is not paced by anything but the device, so it keeps the device as full as the device
// allows: whatever it drops out on is the machine's doing.
class ReferenceStream {
public:
    struct Span {
        double From, To; // monotonic seconds
    };

    explicit ReferenceStream(std::chrono::milliseconds deviceBuffer)
        : Server(OwnSoundServer::Use::Reference), Monitor("kelvaton_null.monitor", Server.Address) {
        const auto buffer = std::chrono::duration_cast<std::chrono::microseconds>(deviceBuffer);
        const auto bufferUs = buffer.count();
        const auto periodUs = kelvaton::TALDSAudioOut::DevicePeriod(buffer).count();
        Player.emplace(std::vector<std::string>{
            "env", "PULSE_SERVER=" + Server.Address, "gst-launch-1.0", "-q", "audiotestsrc", "wave=sine",
            "freq=440", "!", "audio/x-raw,format=S16LE,rate=44100,channels=2", "!", "pulsesink",
            "buffer-time=" + std::to_string(bufferUs), "latency-time=" + std::to_string(periodUs)});
    }
    bool Playing() { return Player->Alive() && Monitor.Frames() > 0; }
    // Its silences that began at or after `from`.
    std::vector<Span> SilencesSince(double from) {
        std::vector<Span> spans;
        for (const auto& s : Monitor.Silences()) {
            const double start = Monitor.MonotonicSecondsAt(s.Start);
            if (start >= from)
                spans.push_back({start, Monitor.MonotonicSecondsAt(s.Start + s.Frames)});
        }
        return spans;
    }

private:
    OwnSoundServer Server;
    MonitorAnalyser Monitor;
    std::optional<Child> Player;
};

} // namespace kelvaton::soak

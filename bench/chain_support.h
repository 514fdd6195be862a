#pragma once
// Shared by the chain benchmarks: the stages wired as the main window wires them, a WAV writer,
// and a tap on the sound server's monitor that knows when each recorded frame arrived. The
// benchmark thread plays the main thread with a ManualPoster (audio/MainThreadNotifier.h).
//
// The benchmarks need a sound server: `source scripts/sound-server.sh; kelvaton_start_sound`
// starts the private one (null sink "kelvaton_null"), as for the tests.

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "audio/MainThreadNotifier.h"

#include "StereoPipe.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvaton::bench {

using Clock = std::chrono::steady_clock;

// Player -> Mix -> ALDSAudioOut1 with the main window's settings (the equalizer is not in yet).
struct WindowChain {
    WindowChain(IMainThreadPoster& poster, double master) : Player(poster), Out(poster) {
        Player.SetPumpPriority(5);
        Mix.AudioFormat().SetSampleRate(44100);
        Mix.SetBuffersAhead(1);
        Mix.AddChannel().SetCoeficient(master);
        Mix.AddChannel().SetCoeficient(master);
        Out.SetEnableMasterPumping(true);
        Player.OutputPin().Connect(Mix.InputPin(0));
        Mix.OutputPin().Connect(Out.InputPin());
    }
    ~WindowChain() { Player.Close(); }
    TALDSAudioPlayer Player;
    TALAudioMixer Mix;
    TALDSAudioOut Out;
};

inline void WriteSineWav(const std::string& path, double seconds, double frequency, double amplitude) {
    const unsigned rate = 44100;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = frames * 4;
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * f / rate)));
        put(static_cast<std::uint16_t>(v), 2);
        put(static_cast<std::uint16_t>(v), 2);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Starts argv without a shell; returns the pid (or -1). stdoutFd >= 0 becomes its standard output.
inline pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Records a monitor source through parec (stereo 16-bit 44100 Hz) and notes, for every piece read,
// when it arrived, so a frame can be turned into the time it was heard.
class MonitorTap {
public:
    explicit MonitorTap(const std::string& source) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        ReadFd = fds[0];
        Pid = Spawn({"parec", "-d", source, "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                     "--latency-msec=5", "--process-time-msec=5"},
                    fds[1]);
        close(fds[1]);
        Reader = std::thread([this] { Read(); });
    }
    ~MonitorTap() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
        if (Reader.joinable())
            Reader.join();
        if (ReadFd >= 0)
            close(ReadFd);
    }
    std::size_t Frames() {
        std::lock_guard lock(Mutex);
        return Left.size();
    }
    // Visits the left samples recorded since cursor (which it advances) until visit returns true;
    // returns whether it did. Never waits: call it again as more is recorded.
    bool Scan(std::size_t& cursor, const std::function<bool(std::int16_t sample, std::size_t frame)>& visit) {
        std::lock_guard lock(Mutex);
        for (; cursor < Left.size(); ++cursor)
            if (visit(Left[cursor], cursor))
                return true;
        return false;
    }
    // When frame was heard: the arrival time of the piece that held it, moved back by the frames
    // after it in that piece.
    Clock::time_point HeardAt(std::size_t frame) {
        std::lock_guard lock(Mutex);
        for (const auto& [endFrame, when] : Arrivals)
            if (endFrame > frame)
                return when - std::chrono::microseconds((endFrame - frame) * 1'000'000 / 44100);
        return Clock::now();
    }

private:
    void Read() {
        test::ReadStereoFrames(ReadFd, [this](const std::int16_t* samples, std::size_t frames) {
            const auto now = Clock::now();
            {
                std::lock_guard lock(Mutex);
                for (std::size_t f = 0; f < frames; ++f)
                    Left.push_back(samples[2 * f]);
                Arrivals.emplace_back(Left.size(), now);
            }
            Grown.notify_all();
        });
    }

    int ReadFd = -1;
    pid_t Pid = -1;
    std::thread Reader;
    std::mutex Mutex; // guards Left and Arrivals
    std::condition_variable Grown;
    std::vector<std::int16_t> Left;
    std::vector<std::pair<std::size_t, Clock::time_point>> Arrivals; // (frames so far, arrival)
};

} // namespace kelvaton::bench

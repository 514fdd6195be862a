#pragma once
// Test fixtures for sound: WAV files written sample by sample, MP3 files made with lame, child
// processes (parec recording the null sink's monitor, a private sound server of the test's own),
// and the measures used to judge what was heard.
//
// Header-only, shared by the platform and audio tests.

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StereoPipe.h"
#include "TempDir.h"
#include "WavWriter.h"

extern char** environ;

namespace kelvaton::test {

namespace fs = std::filesystem;

// Whether this process may put a thread on a real-time policy (root, or a real-time limit).
inline bool RealTimeAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    }).join();
    return allowed;
}

// The scheduling policy (SCHED_OTHER, SCHED_RR, ...) of every thread of this process whose name
// `which` accepts.
inline std::vector<int> PoliciesOfThreads(const std::function<bool(const std::string&)>& which) {
    std::vector<int> policies;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (std::getline(comm, threadName) && which(threadName))
            policies.push_back(sched_getscheduler(std::stoi(task.path().filename().string())));
    }
    return policies;
}

inline void WriteSineWav(const fs::path& path, unsigned rate, unsigned channels, unsigned bits,
                         double seconds, double frequency = 1000, double amplitude = 0.5) {
    WriteWav(path, rate, channels, bits, static_cast<std::size_t>(seconds * rate),
             Sine(frequency, amplitude, rate));
}

// Encodes a WAV file to MP3 with lame (constant bit rate, with an Info header). False when lame fails.
inline bool MakeMp3(const fs::path& wav, const fs::path& mp3) {
    const std::string command = "lame --quiet -b 128 '" + wav.string() + "' '" + mp3.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(mp3);
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : Name(name) {
        if (const char* old = std::getenv(name))
            Old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (Old)
            setenv(Name.c_str(), Old->c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string Name;
    std::optional<std::string> Old;
};

// Runs a shell command; its standard output.
inline std::string RunCommand(const std::string& command) {
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.append(buffer, n);
        pclose(pipe);
    }
    return result;
}

// The format of a WAV file a table of cases makes.
struct WavFormatCase {
    unsigned Rate;
    unsigned Channels;
    unsigned Bits;
};

// Names a WavFormatCase instance of a test, e.g. 44100Hz_2ch_16bit.
inline std::string WavFormatCaseName(const ::testing::TestParamInfo<WavFormatCase>& info) {
    return std::to_string(info.param.Rate) + "Hz_" + std::to_string(info.param.Channels) + "ch_" +
           std::to_string(info.param.Bits) + "bit";
}

// True when the test runs against a private sound server (scripts/sound-server.sh).
inline bool SoundServerRunning() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server && std::system("pactl info >/dev/null 2>&1") == 0;
}

#define KELVATON_REQUIRE_SOUND_SERVER()                                                                      \
    do {                                                                                                     \
        if (!::kelvaton::test::SoundServerRunning())                                                         \
            GTEST_SKIP() << "needs the private sound server (source scripts/sound-server.sh)";               \
    } while (0)

// A child process started without a shell; stopped (SIGTERM, then waited for) on destruction.
class ChildProcess {
public:
    // stdoutFd: when >= 0, the child's standard output goes there.
    explicit ChildProcess(const std::vector<std::string>& argv, int stdoutFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Started() const { return Pid > 0; }
    bool Alive() const { return Pid > 0 && kill(Pid, 0) == 0; }
    void Stop() {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        int status = 0;
        waitpid(Pid, &status, 0);
        Pid = -1;
    }

private:
    pid_t Pid = -1;
};

// Records the private null sink's monitor (44100 Hz, stereo, 16-bit) through parec while alive.
// Frames() / Wait*() may be called from the test thread while recording goes on.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& source = "kelvaton_null.monitor") {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        ReadFd = fds[0];
        Child.emplace(std::vector<std::string>{"parec", "-d", source, "--format=s16le", "--rate=44100",
                                               "--channels=2", "--raw", "--latency-msec=10"},
                      fds[1]);
        close(fds[1]);
        Reader = std::thread([this] { ReadLoop(); });
        // The monitor of a running null sink streams all the time: once the first frames are in,
        // nothing played from now on is missed.
        WaitFrames(441, std::chrono::seconds(5));
    }

    // One recorder of the private server's null sink for the whole test program. An idle null sink
    // works in 2-second periods, so a new recorder hears nothing for up to 2 s; one that stays
    // connected keeps the sink at low latency. Tests take FrameCount() as their starting mark.
    static MonitorRecorder& Shared() {
        static MonitorRecorder recorder; // lives until the program ends; parec is stopped then
        return recorder;
    }
    ~MonitorRecorder() {
        Child.reset(); // the pipe closes, the reader sees end of file
        Reader.join();
        close(ReadFd);
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    std::size_t FrameCount() {
        std::lock_guard lock(Mutex);
        return Samples.size() / 2;
    }
    // Copy of the interleaved stereo samples recorded from frame `from` on.
    std::vector<std::int16_t> Since(std::size_t from) {
        std::lock_guard lock(Mutex);
        if (from * 2 >= Samples.size())
            return {};
        return {Samples.begin() + static_cast<std::ptrdiff_t>(from * 2), Samples.end()};
    }
    // Waits until at least `frames` frames have been recorded in total.
    bool WaitFrames(std::size_t frames, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(Mutex);
        return Grown.wait_for(lock, timeout, [&] { return Samples.size() / 2 >= frames || Ended; }) &&
               Samples.size() / 2 >= frames;
    }
    // Waits until pred(samples) holds, checked after each read; samples = everything recorded.
    bool WaitFor(const std::function<bool(const std::vector<std::int16_t>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(Mutex);
        return Grown.wait_for(lock, timeout, [&] { return pred(Samples) || Ended; }) && pred(Samples);
    }

private:
    void ReadLoop() {
        ReadStereoFrames(ReadFd, [this](const std::int16_t* samples, std::size_t frames) {
            {
                std::lock_guard lock(Mutex);
                Samples.insert(Samples.end(), samples, samples + 2 * frames);
            }
            Grown.notify_all();
        });
        {
            std::lock_guard lock(Mutex);
            Ended = true;
        }
        Grown.notify_all();
    }

    int ReadFd = -1;
    std::optional<ChildProcess> Child;
    std::thread Reader;
    std::mutex Mutex; // guards Samples and Ended; taken by the reader thread and the test thread
    std::condition_variable Grown;
    std::vector<std::int16_t> Samples;
    bool Ended = false;
};

// Root-mean-square level of one channel (0 = left) of interleaved stereo samples, as a fraction of
// full scale, over frames [from, to).
inline double Rms(const std::vector<std::int16_t>& stereo, unsigned channel, std::size_t from = 0,
                  std::size_t to = SIZE_MAX) {
    const std::size_t frames = stereo.size() / 2;
    to = std::min(to, frames);
    if (from >= to)
        return 0;
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double v = stereo[f * 2 + channel] / 32767.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Amplitude (fraction of full scale) of the `frequency` component of one channel over [from, to),
// by correlating with a sine and a cosine (a single-bin DFT).
inline double ToneAmplitude(const std::vector<std::int16_t>& stereo, unsigned channel, double frequency,
                            unsigned rate, std::size_t from, std::size_t to) {
    to = std::min(to, stereo.size() / 2);
    if (from >= to)
        return 0;
    double re = 0, im = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double v = stereo[f * 2 + channel] / 32767.0;
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(f) / rate;
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

// The largest ToneAmplitude over consecutive windows of `window` frames in [from, to): the level of
// the tone where it plays undisturbed, even when a slow build (a sanitizer's) lets the device run
// dry for a moment somewhere in the range.
inline double PeakToneAmplitude(const std::vector<std::int16_t>& stereo, unsigned channel, double frequency,
                                unsigned rate, std::size_t from, std::size_t to, std::size_t window = 2205) {
    double best = 0;
    for (std::size_t at = from; at + window <= std::min(to, stereo.size() / 2); at += window)
        best = std::max(best, ToneAmplitude(stereo, channel, frequency, rate, at, at + window));
    return best;
}

// Index of the first frame from `from` on whose |sample| on either channel exceeds threshold
// (fraction of full scale); SIZE_MAX when none.
inline std::size_t FirstLoudFrame(const std::vector<std::int16_t>& stereo, double threshold,
                                  std::size_t from = 0) {
    const auto limit = static_cast<int>(threshold * 32767);
    for (std::size_t f = from; f < stereo.size() / 2; ++f)
        if (std::abs(stereo[f * 2]) > limit || std::abs(stereo[f * 2 + 1]) > limit)
            return f;
    return SIZE_MAX;
}

// A sound server that never answers: a socket in a folder of its own that takes connections and
// says nothing, so a client stays waiting for the server's reply. PULSE_SERVER points at it while
// the object lives.
class SilentSoundServer {
public:
    SilentSoundServer() : Env("PULSE_SERVER", nullptr) {
        const std::string path = (Dir.path() / "native").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Listener < 0 ||
            bind(Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(Listener, 8) != 0)
            ADD_FAILURE() << "no listening socket at " << path << ": " << std::strerror(errno);
        setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    }
    ~SilentSoundServer() { HangUp(); }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    // Takes the next client's connection (and keeps it open, unanswered); false when none came
    // within the timeout.
    bool WaitForClient(std::chrono::milliseconds timeout) {
        pollfd ready{Listener, POLLIN, 0};
        if (Listener < 0 || poll(&ready, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        const int client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return false;
        Clients.push_back(client);
        return true;
    }

    // Hangs up on every client and stops listening: a client still waiting for an answer fails.
    void HangUp() {
        for (const int client : Clients)
            close(client);
        Clients.clear();
        if (Listener >= 0)
            close(Listener);
        Listener = -1;
    }

private:
    TempDir Dir;
    ScopedEnv Env;
    int Listener = -1;
    std::vector<int> Clients;
};

// A sound server of the test's own (null sink "kelvaton_own"), for tests that stop the server.
// PULSE_SERVER points at it while the object lives. Of the same kind as the test command's server:
// PulseAudio, or the command named by KELVATON_PRIVATE_SOUND_SERVER (scripts/sound-server.sh sets it
// for PipeWire), run as `COMMAND FOLDER SINK` to serve at unix:FOLDER/native until SIGTERM.
class PrivateSoundServer {
public:
    PrivateSoundServer() : Env("PULSE_SERVER", nullptr) { Start(); }
    ~PrivateSoundServer() { Stop(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server (again); true once it answers with its null sink as the default.
    bool Start() {
        Stop();
        Runtime = std::make_unique<TempDir>();
        const std::string dir = Runtime->path().string();
        fs::create_directories(Runtime->path() / "state");
        setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
        const char* command = std::getenv("KELVATON_PRIVATE_SOUND_SERVER");
        if (command && *command)
            Server.emplace(std::vector<std::string>{command, dir, "kelvaton_own"});
        else
            Server.emplace(std::vector<std::string>{
                "env", "PULSE_RUNTIME_PATH=" + dir, "PULSE_STATE_PATH=" + dir + "/state", "pulseaudio", "-n",
                "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                "--log-target=file:" + dir + "/log", "-L",
                "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1", "-L",
                "module-null-sink sink_name=kelvaton_own rate=44100 channels=2"});
        // PipeWire's PulseAudio service answers before its session manager has taken the sink
        // over, and only then can the sink be made the default and a stream be linked to it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string info = RunCommand("pactl info 2>/dev/null");
            if (info.find("\nDefault Sink: kelvaton_own\n") != std::string::npos)
                return true;
            if (!info.empty())
                std::system("pactl set-default-sink kelvaton_own >/dev/null 2>&1");
            if (!Server->Alive())
                return false;
            // Polling a child process that offers nothing to wait on.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop() {
        Server.reset();
        Runtime.reset();
    }

private:
    ScopedEnv Env;
    std::unique_ptr<TempDir> Runtime;
    std::optional<ChildProcess> Server;
};

} // namespace kelvaton::test

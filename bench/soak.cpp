// Soak: the real main window (offscreen) plays a looping list of tone files through the whole chain
// to the sound server for a long time, while a driver on the main thread moves the sliders,
// toggles the equalizer and the mute, seeks and changes rows at random. Every few seconds a probe
// (mute on, mute off, a master jump) measures how long a control change takes to be heard at the
// sink's monitor. Prints: resident memory at start, after warm-up and at the end; the largest delay
// from a control change to its effect, early in the run and late in it; dropouts heard; errors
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
//                row, or play (no action and no probe: the list just plays)
//   --device-buffer MS  the sound output's device buffer instead of the window's setting
//   --no-reference      without the reference stream
// Needs a sound server: the private one of scripts/sound-server.sh (PULSE_SERVER), or else one of
// its own is started for the run.

#include "app/KelvatonApplication.h"
#include "audio/ALBufferPool.h"
#include "app/Unit1.h"
#include "app/UserDialogs.h"
#include "chain_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned Rate = 44100;

// ---- Small process and file helpers ----------------------------------------------------------------

// The children alive (the sound servers, parec, the reference stream), so that a soak stopped by a
// signal (Ctrl+C, a time limit) takes them along instead of leaving a sound server running. Written
// by the main thread as children come and go, read by the signal handler: lock-free atomics only.
std::array<std::atomic<pid_t>, 8> LiveChildren{};

void StopChildrenAndDie(int signal) {
    for (auto& pid : LiveChildren) {
        const pid_t p = pid.load();
        if (p > 0)
            kill(p, SIGTERM);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A child process without a shell; SIGTERM and waited for when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, int stdoutFd = -1)
        : Pid(kelvaton::bench::Spawn(argv, stdoutFd)) {
        for (auto& slot : LiveChildren) {
            pid_t empty = 0;
            if (Pid > 0 && slot.compare_exchange_strong(empty, Pid))
                break;
        }
    }
    ~Child() {
        if (Pid > 0) {
            for (auto& slot : LiveChildren) {
                pid_t mine = Pid;
                slot.compare_exchange_strong(mine, 0);
            }
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Alive() const { return Pid > 0 && kill(Pid, 0) == 0; }

private:
    pid_t Pid = -1;
};

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A field of /proc/self/status in KiB ("VmRSS", "RssAnon", "RssFile", "RssShmem").
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

long ResidentKiB() {
    return StatusKiB("VmRSS");
}

// Where the resident memory is: the heap and other private memory, mapped files, shared memory.
std::string ResidentParts() {
    return "anonymous " + std::to_string(StatusKiB("RssAnon")) + ", files " +
           std::to_string(StatusKiB("RssFile")) + ", shared " + std::to_string(StatusKiB("RssShmem"));
}

// What the program's heap holds in live blocks, against what the allocator keeps from the system:
// a leak grows the first, the allocator settling (arenas, fragments) only the second.
struct HeapFigures {
    long InUseKiB;
    long HeldKiB;
};

HeapFigures Heap() {
    const struct mallinfo2 m = mallinfo2();
    return {static_cast<long>((m.uordblks + m.hblkhd) / 1024),
            static_cast<long>((m.arena + m.hblkhd) / 1024)};
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// The machine's load average over the last minute: dropouts follow it closely.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// The names of this process's threads, "name x count" for each.
std::string ThreadNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i;
        while (j < names.size() && names[j] == names[i])
            ++j;
        out += (out.empty() ? "" : ", ") + names[i] + (j - i > 1 ? " x" + std::to_string(j - i) : "");
        i = j;
    }
    return out;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kelvaton-soak.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

// A stereo 16-bit sine WAV file of the given length, at half of full scale.
void WriteToneWav(const fs::path& path, double seconds, double frequency) {
    kelvaton::bench::WriteSineWav(path.string(), seconds, frequency, 0.5);
}

// Room for n elements, written once so that its pages are resident from the start: the soak's own
// records then do not show as growth of the program's memory.
template <class T> void ReserveTouched(std::vector<T>& v, std::size_t n) {
    v.resize(n);
    v.clear(); // keeps the capacity and the touched pages
}

// ---- What the sink's monitor hears -------------------------------------------------------------------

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
        std::vector<std::string> argv{"parec", "-d", source, "--format=s16le", "--rate=44100",
                                      "--channels=2", "--raw", "--latency-msec=10"};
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
        std::vector<char> buffer(8192);
        std::vector<char> carry;
        for (;;) {
            const ssize_t n = read(ReadFd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            carry.insert(carry.end(), buffer.begin(), buffer.begin() + n);
            const std::size_t whole = carry.size() / 4 * 4;
            {
                std::lock_guard lock(Mutex);
                for (std::size_t i = 0; i < whole; i += 4) {
                    const auto l = static_cast<std::int16_t>(static_cast<std::uint8_t>(carry[i]) |
                                                             (static_cast<std::uint8_t>(carry[i + 1]) << 8));
                    const auto r = static_cast<std::int16_t>(static_cast<std::uint8_t>(carry[i + 2]) |
                                                             (static_cast<std::uint8_t>(carry[i + 3]) << 8));
                    Frame(l, r);
                }
            }
            {
                const double now =
                    std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                        .count();
                std::lock_guard lock(Mutex);
                Origin = std::min(Origin, now - static_cast<double>(TotalFrames) / Rate);
            }
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
        }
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

// A sound server of the run's own: the player's, when none was given (it becomes PULSE_SERVER), or
// the reference stream's (left to its own clients).
class OwnSoundServer {
public:
    enum class Use { Player, Reference };
    explicit OwnSoundServer(Use use = Use::Player) {
        const std::string dir = Folder.Path.string();
        fs::create_directories(Folder.Path / "state");
        Address = "unix:" + dir + "/native";
        const std::string pactl = use == Use::Player ? "pactl" : "env PULSE_SERVER=" + Address + " pactl";
        if (use == Use::Player)
            setenv("PULSE_SERVER", Address.c_str(), 1);
        Server.emplace(std::vector<std::string>{
            "env", "PULSE_RUNTIME_PATH=" + dir, "PULSE_STATE_PATH=" + dir + "/state", "pulseaudio", "-n",
            "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit", "-L",
            "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1", "-L",
            "module-null-sink sink_name=kelvaton_null rate=44100 channels=2"});
        const auto deadline = Clock::now() + 30s;
        while (!Run(pactl + " info >/dev/null 2>&1")) {
            if (Clock::now() > deadline || !Server->Alive())
                throw std::runtime_error("could not start a sound server");
            std::this_thread::sleep_for(50ms); // polling a process that offers nothing to wait on
        }
        Run(pactl + " set-default-sink kelvaton_null");
        Run(pactl + " set-sink-volume kelvaton_null 65536");
    }
    std::string Address;

private:
    TempFolder Folder;
    std::optional<Child> Server;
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

// ---- The person at the window ----------------------------------------------------------------------

// Answers Yes to every question and counts what the error box would have shown.
class SoakDialogs : public kelvaton::IUserDialogs {
public:
    std::vector<std::string> Errors;
    void Information(const QString&) override {}
    kelvaton::Answer Confirm(const QString&) override { return kelvaton::Answer::Yes; }
    void Error(const QString& text) override {
        Errors.push_back(text.toStdString());
        std::printf("  error box: %s\n", text.toUtf8().constData());
    }
    QStringList OpenFiles(const kelvaton::FileDialogSettings&) override { return {}; }
    QString OpenFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString SaveFile(const kelvaton::FileDialogSettings&) override { return {}; }
    QString ChooseFolder(const QString&) override { return {}; }
};

// Tells a stall of the machine from a fault of the player: a thread wakes every 5 ms and notes
// every wake-up that came late. At the highest real-time priority the system allows, one runs on
// each processor, held there: nothing on the machine runs ahead of it, so when it is late no thread
// of the player could run on that processor either (the processor itself was away: a virtual
// machine's processor that the host did not run, the kernel, a device). One more runs at the
// priority of the player's own stream threads (the lowest round-robin one): when only it is late,
// other real-time work (another audio program, a sound server) held the processors. A dropout
// beside either kind of stall is not the player's own.
//
// Threads: the canary thread (notes stalls) and the main thread (reads them at the end). Mutex
// guards Stalls; a leaf lock. The canary takes the monitor's lock inside it for the frame count.
class MachineCanary {
public:
    struct Stall {
        std::uint64_t Frame; // the monitor's frame count when the canary woke
        double LateMs;
    };
    static constexpr double StallThresholdMs = 15;

    enum class Level { Highest, StreamThreads };

    // cpu: the processor the canary is held on; -1 lets it move.
    MachineCanary(MonitorAnalyser& monitor, Level level, int cpu = -1)
        : Monitor(monitor), Priority(level), Cpu(cpu) {
        ReserveTouched(Stalls, 20000);
        Thread = std::thread([this] { Loop(); });
    }
    ~MachineCanary() {
        Stopping = true;
        Thread.join();
    }
    bool RealTime() const { return OnRealTime.load(); }
    std::vector<Stall> Noted() {
        std::lock_guard lock(Mutex);
        return Stalls;
    }

private:
    void Loop() {
        if (Cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(Cpu, &set);
            pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
        }
        const int policy = Priority == Level::Highest ? SCHED_FIFO : SCHED_RR;
        sched_param param{};
        param.sched_priority =
            Priority == Level::Highest ? sched_get_priority_max(policy) : sched_get_priority_min(policy);
        OnRealTime = pthread_setschedparam(pthread_self(), policy, &param) == 0;
        auto next = Clock::now();
        while (!Stopping) {
            next += 5ms;
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            const double late = std::chrono::duration<double, std::milli>(now - next).count();
            if (late >= StallThresholdMs) {
                const std::uint64_t frame = Monitor.Frames();
                std::lock_guard lock(Mutex);
                if (Stalls.size() < Stalls.capacity())
                    Stalls.push_back({frame, late});
            }
            if (now - next > 1s)
                next = now; // a long stall is noted once, not as a burst of late periods
        }
    }

    MonitorAnalyser& Monitor;
    const Level Priority;
    const int Cpu;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> OnRealTime{false};
    std::mutex Mutex;
    std::vector<Stall> Stalls;
    std::thread Thread;
};

// Ends the program when the main thread stops coming back (a deadlock or a hang).
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : Limit(limit), Thread([this] { Loop(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Beat() { LastBeat = Clock::now().time_since_epoch().count(); }

private:
    void Loop() {
        std::unique_lock lock(Mutex);
        while (!Wake.wait_for(lock, 1s, [this] { return Stopping; })) {
            const Clock::time_point last{Clock::duration(LastBeat.load())};
            if (Clock::now() - last > Limit) {
                std::printf("DEADLOCK: the main thread has not come back for %lld s\n",
                            static_cast<long long>(Limit.count()));
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }
    const std::chrono::seconds Limit;
    std::atomic<Clock::rep> LastBeat{Clock::now().time_since_epoch().count()};
    std::mutex Mutex; // guards Stopping; the watchdog thread waits on it, the destructor sets it
    std::condition_variable Wake;
    bool Stopping = false;
    std::thread Thread;
};

struct Probe {
    double AtSeconds; // into the soak
    const char* What;
    double DelayMs; // < 0: the effect was not heard within the time-out
};

// A stretch of the recording where silence is expected (muted, or a gap around a seek or a new row).
struct Excuse {
    std::uint64_t From, To;
    const char* What;
};

// A silence heard where sound was expected.
struct Dropout {
    std::uint64_t Start, Frames; // monitor frames
    const char* After;           // the last change before it, for the report
    double AfterMs;              // ... and how long before it
};

class Soak {
public:
    Soak(kelvaton::TForm1& form, MonitorAnalyser& monitor, Watchdog& watchdog, std::uint32_t seed,
         std::string only, double seconds)
        : Form(form), Monitor(monitor), Dog(watchdog), Random(seed), Only(std::move(only)) {
        // At most a few actions a second: room for all of them before the memory baseline.
        const auto actions = static_cast<std::size_t>(seconds * 15) + 100;
        ReserveTouched(Events, MaxEvents);
        ReserveTouched(Excuses, actions);
        ReserveTouched(Probes, actions);
    }

    bool Probing() const { return Only.empty() || Only == "mute" || Only == "master"; }

    // Plays each row for a moment, ending on the first from its start: the first use of each kind of
    // file (its decoder's start-up and what that keeps for good) belongs before the memory baseline,
    // not to the growth after it.
    void TourTheList(std::chrono::milliseconds each) {
        for (int row = Form.Playlist().Count() - 1; row >= 0; --row) {
            PlayRow(row);
            Pump(each);
        }
    }

    // Lets the window work for d (its timers, the posted meter values, the progress), sleeping in
    // the event loop meanwhile as an idle program does.
    void Pump(std::chrono::milliseconds d) {
        QEventLoop loop;
        QTimer::singleShot(d, &loop, &QEventLoop::quit);
        loop.exec();
        Dog.Beat();
        NoticeRowChange();
    }

    void RandomAction() {
        if (Only == "play")
            return;
        static const char* const Kinds[10] = {"master", "master", "band", "band", "band",
                                              "eq",     "mute",   "seek", "seek", "row"};
        int pick = 0;
        do
            pick = std::uniform_int_distribution<int>(0, 9)(Random);
        while (!Only.empty() && Only != Kinds[pick]);
        switch (pick) {
        case 0:
        case 1: {
            const int v = Uniform(-100, -5);
            Note("master " + std::to_string(v));
            Form.trkMasterVol->setValue(v);
            break;
        }
        case 2:
        case 3:
        case 4: {
            const int band = Uniform(0, 9), v = Uniform(-400, -50);
            Note("band " + std::to_string(band) + " " + std::to_string(v));
            Form.EqSliders[band]->setValue(v);
            break;
        }
        case 5:
            Note("equalizer on/off");
            Form.btnEqOnOff->click();
            break;
        case 6: {
            const std::uint64_t from = Monitor.Frames();
            Note("mute for a moment");
            Form.btnSoundOnOff->click();
            Pump(std::chrono::milliseconds(Uniform(100, 600)));
            Form.btnSoundOnOff->click();
            Excuses.push_back({from, Monitor.Frames() + Grace, "mute"});
            break;
        }
        case 7:
        case 8: {
            Excuses.push_back({Monitor.Frames(), Monitor.Frames() + Grace, "seek"});
            const int to = Uniform(0, 900);
            Note("seek to " + std::to_string(to) + "/1000");
            Form.TrackTime->setSliderPosition(to);
            Form.TrackTime->triggerAction(QAbstractSlider::SliderMove);
            ++Seeks;
            break;
        }
        default: {
            Excuses.push_back({Monitor.Frames(), Monitor.Frames() + Grace, "row change"});
            const int row = Uniform(0, Form.Playlist().Count() - 1);
            Note("play row " + std::to_string(row));
            PlayRow(row);
            ++RowChanges;
            break;
        }
        }
        ++Actions;
    }

    // Mute on, mute off, then the master up and back, each timed from the change to the first 10-ms
    // block at the monitor that shows it.
    void RunProbes(double atSeconds) {
        const double level = RecentLevel();
        if (level < 0.004)
            return; // nothing audible to measure against (a row just ended)
        const std::uint64_t probeFrom = Monitor.Frames();
        Note("probe");
        Probes.push_back(
            {atSeconds, "mute on",
             Measure([this] { Form.btnSoundOnOff->click(); }, [](double rms) { return rms < 0.002; })});
        Probes.push_back({atSeconds, "mute off",
                          Measure([this] { Form.btnSoundOnOff->click(); },
                                  [level](double rms) { return rms > level / 2; })});
        Excuses.push_back({probeFrom, Monitor.Frames() + Grace, "probe"});

        // The master from 15 % to 60 %: four times the level.
        const int master = Form.trkMasterVol->value();
        Form.trkMasterVol->setValue(-15);
        const double quiet = RecentLevel();
        Probes.push_back({atSeconds, "master up",
                          Measure([this] { Form.trkMasterVol->setValue(-60); },
                                  [quiet](double rms) { return rms > quiet * 2; })});
        Form.trkMasterVol->setValue(master);
    }

    // Silences heard where sound was expected.
    std::vector<Dropout> Dropouts() const {
        std::vector<Dropout> found;
        std::vector<Excuse> excuses = Excuses;
        std::sort(excuses.begin(), excuses.end(),
                  [](const Excuse& a, const Excuse& b) { return a.From < b.From; });
        for (const auto& s : Monitor.Silences()) {
            const std::uint64_t end = s.Start + s.Frames;
            std::uint64_t covered = s.Start;
            const Excuse* before = nullptr;
            for (const Excuse& e : excuses) {
                if (e.From <= covered && e.To > covered)
                    covered = std::max(covered, e.To);
                if (e.From <= s.Start)
                    before = &e;
            }
            if (covered < end && s.Start >= CountFrom)
                found.push_back({covered, end - covered, before ? before->What : "nothing",
                                 before ? 1000.0 * static_cast<double>(s.Start - before->From) / Rate : 0});
        }
        return found;
    }

    // What the driver did, at which monitor frame (for the report of a dropout).
    // The text is kept in place (no allocation per note), cut to what fits.
    struct Event {
        std::uint64_t Frame = 0;
        std::array<char, 40> What{};
    };
    void Note(const std::string& what) {
        if (Events.size() == MaxEvents)
            Events.erase(Events.begin(), Events.begin() + MaxEvents / 2);
        Event& e = Events.emplace_back();
        e.Frame = Monitor.Frames();
        std::snprintf(e.What.data(), e.What.size(), "%s", what.c_str());
    }
    static constexpr std::size_t MaxEvents = 20000;
    std::vector<Event> Events;

    std::vector<Probe> Probes;
    std::vector<Excuse> Excuses;
    std::uint64_t CountFrom = 0; // frames before this (the start-up) are not judged
    long Actions = 0, Seeks = 0, RowChanges = 0, AutoAdvances = 0;

private:
    static constexpr std::uint64_t Grace = Rate * 6 / 10; // 0.6 s for the chain to be heard again

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Random); }

    // The median block RMS of the last 200 ms.
    double RecentLevel() {
        Pump(300ms);
        const std::uint64_t last = Monitor.Frames() / MonitorAnalyser::BlockFrames;
        std::vector<double> v;
        for (std::uint64_t b = last - 20; b < last; ++b)
            if (auto rms = Monitor.BlockRms(b))
                v.push_back(*rms);
        if (v.empty())
            return 0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }

    // Makes the change and returns the milliseconds until a block satisfying `heard` starts at the
    // monitor; -1 when none within 2 s.
    double Measure(const std::function<void()>& change, const std::function<bool(double)>& heard) {
        const std::uint64_t mark = Monitor.Frames();
        change();
        const std::uint64_t first = (mark + MonitorAnalyser::BlockFrames - 1) / MonitorAnalyser::BlockFrames;
        const auto deadline = Clock::now() + 2s;
        std::uint64_t b = first;
        while (Clock::now() < deadline) {
            while (auto rms = Monitor.BlockRms(b)) {
                if (heard(*rms))
                    return 1000.0 * static_cast<double>(b * MonitorAnalyser::BlockFrames - mark) / Rate;
                ++b;
            }
            Pump(5ms);
        }
        return -1;
    }

    // The timer moved on to another row at the end of a file: the gap is expected.
    // Double-clicks the row, as a user starts it; our own change, not the end of a file.
    void PlayRow(int row) {
        Form.ShowItem(row);
        Form.Guard([this] { Form.LwDblClick(); });
        LastPlayIndex = Form.PlayIndex;
    }

    void NoticeRowChange() {
        if (Form.PlayIndex != LastPlayIndex) {
            if (LastPlayIndex >= 0) {
                const std::uint64_t now = Monitor.Frames();
                Excuses.push_back({now > Rate ? now - Rate : 0, now + Grace, "end of a row"});
                Note("the timer moved on to row " + std::to_string(Form.PlayIndex));
                ++AutoAdvances;
            }
            LastPlayIndex = Form.PlayIndex;
        }
    }

    kelvaton::TForm1& Form;
    MonitorAnalyser& Monitor;
    Watchdog& Dog;
    std::mt19937 Random;
    const std::string Only;
    int LastPlayIndex = -1;
};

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

double MaxDelay(const std::vector<Probe>& probes, double from, double to, int& missed) {
    double worst = 0;
    for (const Probe& p : probes) {
        if (p.AtSeconds < from || p.AtSeconds >= to)
            continue;
        if (p.DelayMs < 0)
            ++missed;
        else
            worst = std::max(worst, p.DelayMs);
    }
    return worst;
}

double Median(const std::vector<Probe>& probes) {
    std::vector<double> v;
    for (const Probe& p : probes)
        if (p.DelayMs >= 0)
            v.push_back(p.DelayMs);
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, StopChildrenAndDie);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::optional<OwnSoundServer> ownServer;
    if (!std::getenv("PULSE_SERVER") || !Run("pactl info >/dev/null 2>&1"))
        ownServer.emplace();
    Run("pactl set-sink-volume @DEFAULT_SINK@ 65536");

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
        kelvaton::TForm1Options o;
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
            const long rss = ResidentKiB();
            rssSamples.emplace_back(t, rss);
            const HeapFigures heap = Heap();
            kelvaton::TALBufferPool& pool = kelvaton::TALBufferPool::Instance();
            std::printf("  %4.0f s: resident %ld KiB (%s), heap %ld KiB in use of %ld held, block pool %zu areas "
                        "(%zu free), %ld actions, %zu probes, %d threads\n",
                        t, rss, ResidentParts().c_str(), heap.InUseKiB, heap.HeldKiB, pool.SystemAllocations(),
                        pool.FreeAreas(), soak.Actions, soak.Probes.size(), ThreadCount());
            std::fflush(stdout);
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

    const double window = std::min(60.0, total / 5);
    int missedEarly = 0, missedLate = 0, missedAll = 0;
    const double early = MaxDelay(soak.Probes, 0, window, missedEarly);
    const double late = MaxDelay(soak.Probes, end - window, end + 1, missedLate);
    const double worst = MaxDelay(soak.Probes, 0, end + 1, missedAll);

    std::printf(
        "\nsoak of %.1f s: %ld random actions (%ld seeks, %ld row changes), %ld rows ended by themselves, "
        "%zu probes\n",
        end, soak.Actions, soak.Seeks, soak.RowChanges, soak.AutoAdvances, soak.Probes.size());
    std::printf(
        "resident memory: %ld KiB before the window, %ld KiB playing, %ld KiB after warm-up (%.0f s), "
        "%ld KiB at the end (%+ld KiB since warm-up; %s)\n",
        rssBefore, rssStart, rssWarm, warmUp, rssEnd, rssEnd - rssWarm, rssEndParts.c_str());
    std::printf(
        "heap in live blocks: %ld KiB after warm-up, %ld KiB at the end (%+ld KiB); held from the system: "
        "%ld KiB, then %ld KiB\n",
        heapWarm.InUseKiB, heapEnd.InUseKiB, heapEnd.InUseKiB - heapWarm.InUseKiB, heapWarm.HeldKiB,
        heapEnd.HeldKiB);
    std::printf(
        "control change -> heard at the monitor: largest %.0f ms (first %.0f s: %.0f ms, last %.0f s: "
        "%.0f ms), median %.0f ms, %d probes not heard within 2 s\n",
        worst, window, early, window, late, Median(soak.Probes), missedAll);
    std::uint64_t dropoutFrames = 0;
    for (const Dropout& d : dropouts)
        dropoutFrames += d.Frames;
    std::printf("dropouts heard: %zu (%.1f ms in all); blocks the output dropped as late: %llu\n",
                dropouts.size(), 1000.0 * static_cast<double>(dropoutFrames) / Rate,
                static_cast<unsigned long long>(droppedLate));
    std::printf("times the device ran dry (as the sound server counts them): %llu; blocks the device "
                "demanded of the mixer's clock: %llu\n",
                static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(demanded));
    // The two monitors place frames on the monotonic clock each by its own reads: a quarter of a
    // second covers what their placings can differ by.
    constexpr double SameMoment = 0.25;
    auto referenceBeside = [&](const Dropout& d) -> const ReferenceStream::Span* {
        const double from = monitor.MonotonicSecondsAt(d.Start);
        const double to = monitor.MonotonicSecondsAt(d.Start + d.Frames);
        for (const auto& r : referenceSilences)
            if (r.From <= to + SameMoment && r.To >= from - SameMoment)
                return &r;
        return nullptr;
    };
    if (!reference) {
        std::printf("reference stream: not run\n");
    } else if (!referencePlayed) {
        std::printf("reference stream: did not play (gst-launch-1.0 missing?)\n");
    } else {
        double referenceMs = 0;
        for (const auto& r : referenceSilences)
            referenceMs += 1000.0 * (r.To - r.From);
        const auto shared = static_cast<std::size_t>(std::count_if(
            dropouts.begin(), dropouts.end(), [&](const Dropout& d) { return referenceBeside(d); }));
        std::printf("reference stream (a bare pipeline, same device buffer, a sound server of its own): "
                    "%zu dropouts (%.1f ms in all); the player's dropouts it had at the same moment (the "
                    "machine's): %zu of %zu\n",
                    referenceSilences.size(), referenceMs, shared, dropouts.size());
    }
    // A stall shows at the monitor a little after it happened (the device's buffer still plays): a
    // dropout belongs to a stall noted up to a second before it starts, or while it lasts.
    using Stall = MachineCanary::Stall;
    std::vector<Stall> stalls;
    for (auto& c : canaries)
        for (const Stall& st : c->Noted())
            stalls.push_back(st);
    const std::vector<Stall> streamStalls = streamCanary.Noted();
    auto stallBeside = [&](const std::vector<Stall>& noted, const Dropout& d) -> const Stall* {
        const Stall* worst = nullptr;
        for (const auto& st : noted)
            if (st.Frame + Rate >= d.Start && st.Frame <= d.Start + d.Frames &&
                (!worst || st.LateMs > worst->LateMs))
                worst = &st;
        return worst;
    };
    auto reportStalls = [&](const MachineCanary& c, const std::vector<Stall>& noted, const char* what,
                            const char* level) {
        double largest = 0;
        std::size_t counted = 0;
        for (const auto& st : noted)
            if (st.Frame >= soak.CountFrom) {
                ++counted;
                largest = std::max(largest, st.LateMs);
            }
        const auto beside =
            static_cast<std::size_t>(std::count_if(dropouts.begin(), dropouts.end(), [&](const Dropout& d) {
                return stallBeside(noted, d) != nullptr;
            }));
        std::printf("%s (a thread of %s priority woken %.0f ms late or more): %zu, largest %.0f ms; "
                    "dropouts beside one: %zu of %zu\n",
                    what, c.RealTime() ? level : "ordinary (real time not allowed)",
                    MachineCanary::StallThresholdMs, counted, largest, beside, dropouts.size());
    };
    reportStalls(*canaries.front(), stalls, "machine stalls (one processor or all)", "the highest real-time");
    reportStalls(streamCanary, streamStalls, "stream-priority stalls", "the stream threads' real-time");
    for (const Dropout& d : dropouts) {
        std::printf("  %.1f ms of silence %.1f s into the soak (monotonic clock %.3f s), %.0f ms after a %s",
                    1000.0 * static_cast<double>(d.Frames) / Rate,
                    static_cast<double>(d.Start - soak.CountFrom) / Rate, monitor.MonotonicSecondsAt(d.Start),
                    d.AfterMs, d.After);
        // The canary notes a stall as it ends, by the frames heard by then.
        auto note = [&](const Stall* st, const char* who) {
            const double ms = 1000.0 * (static_cast<double>(d.Start) - static_cast<double>(st->Frame)) / Rate;
            std::printf(" (%s stalled %.0f ms, noted %.0f ms %s it began)", who, st->LateMs, std::abs(ms),
                        ms >= 0 ? "before" : "after");
        };
        if (const Stall* st = stallBeside(stalls, d))
            note(st, "the machine");
        else if (const Stall* rt = stallBeside(streamStalls, d))
            note(rt, "the stream threads' priority");
        if (const ReferenceStream::Span* r = referenceBeside(d))
            std::printf(" (the reference stream dropped out too: %.1f ms at %.3f s)",
                        1000.0 * (r->To - r->From), r->From);
        std::printf("; before it:\n");
        for (const auto& e : soak.Events)
            if (e.Frame <= d.Start && e.Frame + 3 * Rate > d.Start)
                std::printf("    -%4.0f ms %s\n", 1000.0 * static_cast<double>(d.Start - e.Frame) / Rate,
                            e.What.data());
    }
    std::printf(
        "threads: %d before the window, %d playing, %d at the end (%s), %d after the window is gone (%s), "
        "%d %.1f s later (%s)\n",
        threadsBefore, threadsPlaying, threadsEnd, threadNames.c_str(), threadsAfter,
        threadNamesAfter.c_str(), ThreadCount(), retireSeconds, ThreadNames().c_str());
    std::printf("error boxes: %zu\n", dialogs.Errors.size());
    std::printf("machine load (1-minute average): %s at the start, %s at the end\n", loadAtStart.c_str(),
                LoadAverage().c_str());
    std::printf("deadlock: none (the main thread always came back within 20 s)\n");
    return 0;
}

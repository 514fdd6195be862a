#pragma once
// The run's child processes (sound servers, parec, the reference stream's pipeline), stopped with
// the run even when a signal ends it, and the temporary folders they work in.
#include "Common.h"
#include "chain_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton::soak {

// The children alive (the sound servers, parec, the reference stream), so that a soak stopped by a
// signal (Ctrl+C, a time limit) takes them along instead of leaving a sound server running. Written
// by the main thread as children come and go, read by the signal handler: lock-free atomics only.
inline std::array<std::atomic<pid_t>, 8> LiveChildren{};

inline void StopChildrenAndDie(int signal) {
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

inline bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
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

} // namespace kelvaton::soak

#pragma once
// A named pipe for tests of code that must never block on one. Opening a pipe for reading waits for
// a writer; were the code under test to do that, the test would hang for good. So a watchman thread
// stands by: when the pipe is still there after a generous grace time, it opens the far end for
// writing again and again (which releases a reader stuck in open) and records that it had to.
// Blocked() then fails the test instead of hanging it.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kelvaton::test {

class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path path, std::chrono::milliseconds grace = std::chrono::seconds(10))
        : Path(std::move(path)), Grace(grace) {
        Made = ::mkfifo(Path.c_str(), 0644) == 0;
        Watchman = std::thread([this] { Watch(); });
    }
    ~NamedPipe() {
        {
            std::lock_guard lock(Mutex);
            Done = true;
        }
        Wake.notify_all();
        Watchman.join();
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool Made = false;
    const std::filesystem::path& path() const { return Path; }
    std::string string() const { return Path.string(); }
    // Someone was still waiting in open() of the pipe after the grace time.
    bool Blocked() const { return Freed.load(); }

private:
    void Watch() {
        std::unique_lock lock(Mutex);
        if (Wake.wait_for(lock, Grace, [this] { return Done; }))
            return;
        while (!Done) {
            // Succeeds only while a reader has the pipe open, or is stuck opening it.
            const int fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                Freed = true;
                ::close(fd);
            }
            Wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return Done; });
        }
    }

    std::filesystem::path Path;
    std::chrono::milliseconds Grace;
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Done = false;
    std::atomic<bool> Freed{false};
    std::thread Watchman;
};

} // namespace kelvaton::test

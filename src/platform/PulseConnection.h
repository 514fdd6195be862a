#pragma once
// One connection to the sound server on a plain main loop (pa_mainloop) that nobody else runs.
// Internal to this folder: the render chain and the list of outputs use it.
//
// Thread: a plain main loop has no lock of its own. Every member runs on the one thread that owns
// the connection at the time: whoever made it, until it hands the connection to a thread of its
// own, and that thread until it has ended (joined). Only Wakeup() may be called from any thread.
// The library runs our callbacks inside Iterate(), on the owning thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The client library's own types, known here by name only (no header of this folder includes
// the library's).
struct pa_mainloop;
struct pa_context;
struct pa_operation;
struct pa_io_event;

namespace kelvaton {

struct SinkNames {
    std::string Name;
    std::string Description;
};

class PulseConnection {
public:
    explicit PulseConnection(const char* clientName);
    ~PulseConnection(); // disconnects
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_mainloop* MainLoop() const { return Loop; }
    pa_context* Context() const { return Ctx; }

    // Connects (again) and runs the loop until the server answers. 0, or the library's error code.
    std::uint32_t Connect();
    // The two halves of Connect. BeginConnect starts connecting and does not wait for the server:
    // it fails at once only when no server can be reached (none listens where the client settings
    // point). FinishConnect runs the loop until the server has answered, or until abandon() holds
    // (looked at after each wake-up; PA_ERR_KILLED then). 0, or the library's error code.
    std::uint32_t BeginConnect();
    std::uint32_t FinishConnect(const std::function<bool()>& abandon = {});
    void Disconnect();
    bool Good() const;
    // The library's last error code (never 0).
    std::uint32_t Error() const;

    // Runs the loop once, waiting for something to happen (or for Wakeup). False when the loop
    // failed.
    bool Iterate();
    // Runs the loop until done() holds; false when the loop failed first, or when an answer limit
    // is set and that long has passed without done() holding.
    bool IterateUntil(const std::function<bool()>& done);
    // How long a wait for the server (FinishConnect, Wait, Sinks, and so Connect) may last at most;
    // none by default (the render chain's thread waits as long as it takes, and is woken to stop).
    // A wait that runs out fails as if the server had gone.
    void SetAnswerLimit(std::chrono::milliseconds limit) { AnswerLimit = limit; }
    // Runs the loop until the operation has ended, or until abandon() holds (looked at after each
    // wake-up). False when it could not start.
    bool Wait(pa_operation* op, const std::function<bool()>& abandon = {});
    // Any thread: a running Iterate() returns soon, or the next one does not wait.
    void Wakeup();

    // The server's outputs, in the order it lists them (as far as they came when abandon() held).
    std::vector<SinkNames> Sinks(const std::function<bool()>& abandon = {});

    // Called inside Iterate() when the connection fails or is lost after it was made.
    std::function<void()> OnConnectionLost;

private:
    const std::string ClientName;
    pa_mainloop* Loop = nullptr;
    pa_context* Ctx = nullptr;
    int WakeFd = -1;                  // an eventfd the loop watches: Wakeup() counts it up
    pa_io_event* WakeEvent = nullptr; // drains it inside Iterate()
    std::optional<std::chrono::milliseconds> AnswerLimit;
};

} // namespace kelvaton

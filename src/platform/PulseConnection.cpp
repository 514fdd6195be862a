/*
 * Drives a PulseAudio client connection by running its main loop by hand on the calling thread.
 * Connecting is split into starting the context and looping until it settles, and both that wait
 * and the wait for an operation go through IterateUntil, so library callbacks run nested inside
 * these calls. Another thread can break a blocked poll by adding to an eventfd that the loop
 * watches. The context and the watch both belong to the loop and have to go before it does.
 */
#include "platform/PulseConnection.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvaton {

PulseConnection::PulseConnection(const char* clientName)
    : ClientName(clientName), Loop(pa_mainloop_new()), WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!Loop || WakeFd < 0)
        return;
    // The library's own wake-up (pa_mainloop_wakeup) is lost when it comes while the loop is not
    // polling; a counter on a file the loop watches is not: it stays readable until drained.
    const pa_mainloop_api* api = pa_mainloop_get_api(Loop);
    WakeEvent = api->io_new(
        pa_mainloop_get_api(Loop), WakeFd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*) {
            // One read takes the whole count and sets it back to zero: three wake-ups before an
            // iteration cost a single read of 3. Left unread, the descriptor would make each later
            // poll return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
        },
        nullptr);
}

PulseConnection::~PulseConnection() {
    Disconnect();
    if (WakeEvent)
        pa_mainloop_get_api(Loop)->io_free(WakeEvent);
    if (Loop)
        pa_mainloop_free(Loop);
    if (WakeFd >= 0)
        close(WakeFd);
}

std::uint32_t PulseConnection::Connect() {
    if (const std::uint32_t code = BeginConnect())
        return code;
    return FinishConnect();
}

std::uint32_t PulseConnection::BeginConnect() {
    if (!Loop)
        return PA_ERR_INTERNAL;
    // Ctx is overwritten below, so an earlier context has to be released first; this is what lets
    // the same object connect again.
    Disconnect();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, ClientName.c_str());
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kelvaton");
    Ctx = pa_context_new_with_proplist(pa_mainloop_get_api(Loop), ClientName.c_str(), props);
    pa_proplist_free(props);
    if (!Ctx)
        return PA_ERR_INTERNAL;
    // On failure Ctx stays set, because Error() reads the code from it; the next BeginConnect or
    // the destructor releases it.
    if (pa_context_connect(Ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Error();
    return 0;
}

std::uint32_t PulseConnection::FinishConnect(const std::function<bool()>& abandon) {
    if (!Ctx)
        return PA_ERR_INTERNAL;
    bool good = true;
    bool abandoned = false;
    const bool answered = IterateUntil([&] {
        const pa_context_state_t state = pa_context_get_state(Ctx);
        good = PA_CONTEXT_IS_GOOD(state);
        // Asked only while the handshake is still pending, so a connection that is already ready
        // or has failed is reported as such and not as abandoned.
        abandoned = good && state != PA_CONTEXT_READY && abandon && abandon();
        return state == PA_CONTEXT_READY || !good || abandoned;
    });
    if (abandoned)
        return PA_ERR_KILLED;
    if (!answered && good) {
        Disconnect(); // the server does not answer in time
        return PA_ERR_TIMEOUT;
    }
    if (!good || pa_context_get_state(Ctx) != PA_CONTEXT_READY)
        return Error();
    // Only from now on is a failure a loss: a refused connection is the caller's error.
    pa_context_set_state_callback(
        Ctx,
        [](pa_context* ctx, void* data) {
            auto* self = static_cast<PulseConnection*>(data);
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && self->OnConnectionLost)
                self->OnConnectionLost();
        },
        this);
    return 0;
}

void PulseConnection::Disconnect() {
    if (!Ctx)
        return;
    // Disconnecting moves the context to a terminated state, which the callback would report as a
    // lost connection, so it is removed first.
    pa_context_set_state_callback(Ctx, nullptr, nullptr);
    pa_context_disconnect(Ctx);
    pa_context_unref(Ctx);
    Ctx = nullptr;
}

bool PulseConnection::Good() const {
    return Ctx && PA_CONTEXT_IS_GOOD(pa_context_get_state(Ctx));
}

std::uint32_t PulseConnection::Error() const {
    const int e = Ctx ? pa_context_errno(Ctx) : PA_ERR_INTERNAL;
    // Callers return this as their result, where 0 means success, so an error code of 0 is
    // replaced.
    return static_cast<std::uint32_t>(e ? e : PA_ERR_UNKNOWN);
}

bool PulseConnection::Iterate() {
    return Loop && pa_mainloop_iterate(Loop, 1, nullptr) >= 0;
}

bool PulseConnection::IterateUntil(const std::function<bool()>& done) {
    if (!AnswerLimit) {
        while (!done())
            if (!Iterate())
                return false;
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + *AnswerLimit;
    while (!done()) {
        // Worked out anew on each pass, so wake-ups do not extend the wait: with a limit of 500 ms
        // and 120 ms gone, the poll gets 380000 microseconds.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!Loop || left.count() <= 0)
            return false;
        if (pa_mainloop_prepare(Loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(Loop) < 0 ||
            pa_mainloop_dispatch(Loop) < 0)
            return false;
    }
    return true;
}

// Takes over the caller's reference to op. True means only that the operation was started; it may
// have been cancelled or the connection lost.
bool PulseConnection::Wait(pa_operation* op, const std::function<bool()>& abandon) {
    if (!op)
        return false;
    const bool answered = IterateUntil([&] {
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !Good() || (abandon && abandon());
    });
    pa_operation_cancel(op); // no-op when it has ended; its callback must not run after this
    pa_operation_unref(op);
    if (!answered && Good())
        Disconnect(); // the server does not answer in time: as if it had gone
    return true;
}

std::vector<SinkNames> PulseConnection::Sinks(const std::function<bool()>& abandon) {
    std::vector<SinkNames> sinks;
    if (!Good())
        return sinks;
    Wait(pa_context_get_sink_info_list(
             Ctx,
             [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                 // A non-zero eol marks the end of the list or an error and carries no entry.
                 if (eol == 0 && info)
                     static_cast<std::vector<SinkNames>*>(data)->push_back(
                         {info->name ? info->name : "", info->description ? info->description : ""});
             },
             &sinks),
         abandon);
    return sinks;
}

void PulseConnection::Wakeup() {
    // An eventfd takes writes of eight bytes, added to its counter. If the counter is full the
    // write fails, but the descriptor is then readable anyway and the loop still wakes.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(WakeFd, &one, sizeof one);
}

} // namespace kelvaton

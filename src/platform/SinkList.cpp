/*
 * Keeps a copy of the sound server's sinks and default sink name, and asks the server for them
 * again only after an event has marked that copy stale. A refresh first dispatches waiting events,
 * then makes sure of the connection, then queries and compares the answer with the stored copy.
 * Event callbacks run while the connection's main loop is iterated, so they set the stale flag
 * without a lock. Lookups read the stored copy and never contact the server.
 */
#include "platform/SinkList.h"

#include "platform/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace kelvaton {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RetryInterval = std::chrono::seconds(1);
// The window's thread asks: a server that hangs holds it up this long at most.
constexpr auto AnswerLimit = std::chrono::milliseconds(1000);

} // namespace

struct SinkList::Impl {
    Impl() { Conn.SetAnswerLimit(AnswerLimit); }

    PulseConnection Conn{"Kelvaton"};
    bool Connected = false;
    bool Attempted = false;
    Clock::time_point LastAttempt{};
    bool Stale = true; // an event said the sinks or the default may have changed
    std::vector<SoundOutput> Outputs;
    std::string DefaultName;

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* user) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        // The mask strips the kind of event, so a sink added, changed or removed counts alike; a
        // new default arrives as a server event.
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Impl*>(user)->Stale = true;
    }

    bool Connect() {
        if (Connected && Conn.Good())
            return true;
        Connected = false;
        const auto now = Clock::now();
        // Counted from the start of the last attempt: after one at 10.0 s, a call at 10.4 s gives
        // up at once and one at 11.0 s tries again.
        if (Attempted && now - LastAttempt < RetryInterval)
            return false;
        Attempted = true;
        LastAttempt = now;
        if (Conn.Connect() != 0)
            return false;
        pa_context_set_subscribe_callback(Conn.Context(), &Impl::OnEvent, this);
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (!Conn.Wait(pa_context_subscribe(Conn.Context(), mask, nullptr, nullptr)) || !Conn.Good())
            return false;
        Connected = true;
        // Changes made while disconnected sent no event here, so a new connection must ask afresh.
        Stale = true;
        return true;
    }

    // What the server sent since the last call, without waiting for more.
    void TakeNews() {
        // Never blocks, and the cap of 64 rounds keeps a steady flow of events from holding the
        // caller; the rest wait for the next call.
        for (int i = 0; i < 64 && Conn.Good(); ++i)
            if (pa_mainloop_iterate(Conn.MainLoop(), 0, nullptr) <= 0)
                break;
    }

    std::string AskDefault() {
        std::string name;
        if (!Conn.Good())
            return name;
        Conn.Wait(pa_context_get_server_info(
            Conn.Context(),
            [](pa_context*, const pa_server_info* info, void* data) {
                // The server info lives only during the callback, so the name is copied out.
                if (info && info->default_sink_name)
                    *static_cast<std::string*>(data) = info->default_sink_name;
            },
            &name));
        return name;
    }
};

SinkList::SinkList() : P(std::make_unique<Impl>()) {}
SinkList::~SinkList() = default;

bool SinkList::Refresh() {
    if (P->Connected)
        P->TakeNews();
    if (!P->Connect()) {
        // Losing the server is reported once: the next failed call finds both already empty.
        const bool changed = !P->Outputs.empty() || !P->DefaultName.empty();
        P->Outputs.clear();
        P->DefaultName.clear();
        return changed;
    }
    if (!P->Stale)
        return false;
    P->Stale = false; // an event that comes while asking asks again next time
    std::vector<SoundOutput> outputs;
    for (const SinkNames& sink : P->Conn.Sinks())
        outputs.push_back({sink.Name, sink.Description.empty() ? sink.Name : sink.Description});
    std::string defaultName = P->AskDefault();
    if (!P->Conn.Good())
        P->Connected = false;
    // An event alone is no change: a sink's new volume leads to a query, but equal names give
    // false.
    const bool changed = outputs != P->Outputs || defaultName != P->DefaultName;
    P->Outputs = std::move(outputs);
    P->DefaultName = std::move(defaultName);
    return changed;
}

bool SinkList::Reached() const {
    return P->Connected;
}

const std::vector<SoundOutput>& SinkList::Outputs() const {
    return P->Outputs;
}

const std::string& SinkList::DefaultName() const {
    return P->DefaultName;
}

// The pointer goes into the stored list, so the next refresh may invalidate it. Among equal
// descriptions the first listed wins.
const SoundOutput* SinkList::Find(const std::string& choice) const {
    const auto& all = P->Outputs;
    auto it =
        std::find_if(all.begin(), all.end(), [&](const SoundOutput& o) { return o.Description == choice; });
    if (it == all.end())
        it = std::find_if(all.begin(), all.end(), [&](const SoundOutput& o) { return o.Name == choice; });
    return it == all.end() ? nullptr : &*it;
}

} // namespace kelvaton

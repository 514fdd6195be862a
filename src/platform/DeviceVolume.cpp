#include "platform/DeviceVolume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace kelvaton {

namespace {

using Clock = std::chrono::steady_clock;
// How long a call waits for the server before it counts as unreachable.
constexpr auto AnswerTimeout = std::chrono::milliseconds(1000);
constexpr auto RetryInterval = std::chrono::milliseconds(1000);

struct SinkVolume {
    pa_cvolume Volume{};
    pa_channel_map Map{};
    std::string Name;
    std::uint32_t Index = PA_INVALID_INDEX;
};

} // namespace

struct DeviceVolume::Impl {
    pa_mainloop* Loop = nullptr;
    pa_context* Context = nullptr;
    Clock::time_point LastAttempt{};
    bool Attempted = false;
    // The default output as the server last described it; nothing when it has none.
    std::optional<SinkVolume> Sink;
    // An event said the default output, or its volume, may have changed since Sink was read.
    bool Stale = true;
    // The sink asked for: the server's name, or its default's.
    std::string Wanted = "@DEFAULT_SINK@";

    ~Impl() { Disconnect(); }

    void Disconnect() {
        if (Context) {
            pa_context_disconnect(Context);
            pa_context_unref(Context);
            Context = nullptr;
        }
        if (Loop) {
            pa_mainloop_free(Loop);
            Loop = nullptr;
        }
        Sink.reset();
        Stale = true;
    }

    // Runs the loop until done() holds or the deadline passes; false on timeout or loop failure.
    template <class Done> bool RunUntil(Done&& done) {
        const auto deadline = Clock::now() + AnswerTimeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_mainloop_prepare(Loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(Loop) < 0 ||
                pa_mainloop_dispatch(Loop) < 0)
                return false;
        }
        return true;
    }

    bool Connected() const { return Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }

    // The server's news of its sinks and of itself (the default sink is the server's setting).
    static void OnEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
        auto& self = *static_cast<Impl*>(user);
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            self.Stale = true;
            break;
        case PA_SUBSCRIPTION_EVENT_SINK:
            // Another sink's news matter only while there is no default output: it may be the new one.
            if (!self.Sink || index == self.Sink->Index)
                self.Stale = true;
            break;
        default:
            break;
        }
    }

    bool Connect() {
        if (Connected())
            return true;
        Disconnect();
        const auto now = Clock::now();
        if (Attempted && now - LastAttempt < RetryInterval)
            return false;
        Attempted = true;
        LastAttempt = now;
        Loop = pa_mainloop_new();
        if (!Loop)
            return false;
        Context = pa_context_new(pa_mainloop_get_api(Loop), "Kelvaton");
        if (!Context || pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            Disconnect();
            return false;
        }
        const bool settled = RunUntil([&] {
            const pa_context_state_t s = pa_context_get_state(Context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!settled || !Connected()) {
            Disconnect();
            return false;
        }
        pa_context_set_subscribe_callback(Context, &Impl::OnEvent, this);
        const auto mask =
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (!Finish(pa_context_subscribe(Context, mask, nullptr, nullptr))) {
            Disconnect();
            return false;
        }
        Stale = true;
        return true;
    }

    // Waits for an operation; false (and the connection dropped) when the server does not answer.
    bool Finish(pa_operation* op) {
        if (!op) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(Context)))
                Disconnect();
            return false;
        }
        const bool ok = RunUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        if (!ok || !Connected()) {
            Disconnect();
            return false;
        }
        return done;
    }

    // Handles what the server has sent since the last call (its events, or its going away), without
    // waiting for anything more.
    void TakeNews() {
        for (int i = 0; i < 64 && Connected(); ++i)
            if (pa_mainloop_iterate(Loop, 0, nullptr) <= 0)
                break;
        if (Loop && !Connected())
            Disconnect();
    }

    std::optional<SinkVolume> AskDefaultSink() {
        // The server resolves the default output's name itself: one round trip, not two.
        std::optional<SinkVolume> sink;
        pa_operation* op = pa_context_get_sink_info_by_name(
            Context, Wanted.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                if (eol || !info)
                    return;
                auto* out = static_cast<std::optional<SinkVolume>*>(user);
                SinkVolume v;
                v.Volume = info->volume;
                v.Map = info->channel_map;
                v.Name = info->name ? info->name : "";
                v.Index = info->index;
                *out = v;
            },
            &sink);
        if (!Finish(op) || !sink || sink->Volume.channels == 0)
            return std::nullopt;
        return sink;
    }

    // The default output now: what the server last told, asked again only when its events say it
    // changed (or on a new connection).
    std::optional<SinkVolume> DefaultSink() {
        TakeNews();
        if (!Connect())
            return std::nullopt;
        if (Stale) {
            Stale = false; // an event that comes while asking asks again next time
            std::optional<SinkVolume> sink = AskDefaultSink();
            if (Connected())
                Sink = std::move(sink);
        }
        return Sink;
    }
};

DeviceVolume::DeviceVolume() : P(std::make_unique<Impl>()) {}
DeviceVolume::~DeviceVolume() = default;

std::uint32_t DeviceVolume::ServerFromWord(std::uint16_t word) {
    return static_cast<std::uint32_t>((std::uint64_t{word} * PA_VOLUME_NORM + 32767) / 65535);
}

std::uint16_t DeviceVolume::WordFromServer(std::uint32_t server) {
    const std::uint64_t word = (std::uint64_t{server} * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(word, 65535));
}

void DeviceVolume::SetSink(const std::string& sinkName) {
    const std::string wanted = sinkName.empty() ? std::string("@DEFAULT_SINK@") : sinkName;
    if (wanted == P->Wanted)
        return;
    P->Wanted = wanted;
    P->Sink.reset();
    P->Stale = true;
}

bool DeviceVolume::HasVolumeControl() {
    return P->DefaultSink().has_value();
}

std::optional<std::uint32_t> DeviceVolume::GetVolume() {
    const std::optional<SinkVolume> sink = P->DefaultSink();
    if (!sink)
        return std::nullopt;
    pa_volume_t left = sink->Volume.values[0];
    pa_volume_t right = sink->Volume.values[sink->Volume.channels > 1 ? 1 : 0];
    if (pa_channel_map_has_position(&sink->Map, PA_CHANNEL_POSITION_FRONT_LEFT) &&
        pa_channel_map_has_position(&sink->Map, PA_CHANNEL_POSITION_FRONT_RIGHT)) {
        left = pa_cvolume_get_position(&sink->Volume, &sink->Map, PA_CHANNEL_POSITION_FRONT_LEFT);
        right = pa_cvolume_get_position(&sink->Volume, &sink->Map, PA_CHANNEL_POSITION_FRONT_RIGHT);
    }
    return std::uint32_t{WordFromServer(left)} | (std::uint32_t{WordFromServer(right)} << 16);
}

bool DeviceVolume::SetVolume(std::uint32_t leftRight) {
    std::optional<SinkVolume> sink = P->DefaultSink();
    if (!sink)
        return false;
    const pa_volume_t left = ServerFromWord(static_cast<std::uint16_t>(leftRight & 0xFFFFu));
    const pa_volume_t right = ServerFromWord(static_cast<std::uint16_t>(leftRight >> 16));
    pa_cvolume volume = sink->Volume;
    if (pa_channel_map_has_position(&sink->Map, PA_CHANNEL_POSITION_FRONT_LEFT) &&
        pa_channel_map_has_position(&sink->Map, PA_CHANNEL_POSITION_FRONT_RIGHT)) {
        pa_cvolume_set_position(&volume, &sink->Map, PA_CHANNEL_POSITION_FRONT_LEFT, left);
        pa_cvolume_set_position(&volume, &sink->Map, PA_CHANNEL_POSITION_FRONT_RIGHT, right);
    } else if (volume.channels == 1) {
        volume.values[0] = static_cast<pa_volume_t>((std::uint64_t{left} + right + 1) / 2);
    } else {
        volume.values[0] = left;
        volume.values[1] = right;
    }
    pa_operation* op =
        pa_context_set_sink_volume_by_name(P->Context, sink->Name.c_str(), &volume, nullptr, nullptr);
    if (!P->Finish(op))
        return false;
    // Read back as written until the server's event about it brings the same: a read in between
    // must not show the old volume (the window would write it back).
    if (P->Sink && P->Sink->Index == sink->Index)
        P->Sink->Volume = volume;
    return true;
}

} // namespace kelvaton

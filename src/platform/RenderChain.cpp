#include "platform/RenderChain.h"

#include "platform/ChainError.h"
#include "platform/ThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <utility>

namespace kelvaton {

namespace {

constexpr const char* BuildText = "Can't build DirectShow graph.";
constexpr const char* NoDeviceText = "Can't create audio render filter.";
constexpr const char* RenderText = "Can't render audio output.";
constexpr const char* StartText = "Can't start render.";
constexpr const char* ClientName = "Kelvaton";

std::optional<pa_sample_format_t> SampleFormatOf(std::uint32_t bits) {
    switch (bits) {
    case 8:
        return PA_SAMPLE_U8;
    case 16:
        return PA_SAMPLE_S16LE;
    case 24:
        return PA_SAMPLE_S24LE;
    case 32:
        return PA_SAMPLE_S32LE;
    default:
        return std::nullopt;
    }
}

// The server's positions for the speakers of a wave-format channel mask, in mask bit order.
constexpr pa_channel_position_t MaskPositions[] = {
    PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT,
    PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_REAR_LEFT,
    PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_REAR_CENTER,
    PA_CHANNEL_POSITION_SIDE_LEFT,
    PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_TOP_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_LEFT,
    PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    PA_CHANNEL_POSITION_TOP_REAR_LEFT,
    PA_CHANNEL_POSITION_TOP_REAR_CENTER,
    PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
};

pa_channel_map ChannelMapOf(const RenderFormat& format) {
    pa_channel_map map;
    const std::uint32_t mask = format.ChannelMask;
    constexpr std::uint32_t known = (1u << std::size(MaskPositions)) - 1;
    if (mask != 0 && (mask & ~known) == 0 &&
        static_cast<std::uint32_t>(std::popcount(mask)) == format.Channels) {
        pa_channel_map_init(&map);
        map.channels = static_cast<std::uint8_t>(format.Channels);
        unsigned c = 0;
        for (unsigned bit = 0; bit < std::size(MaskPositions); ++bit)
            if (mask & (1u << bit))
                map.map[c++] = MaskPositions[bit];
        return map;
    }
    pa_channel_map_init_extend(&map, format.Channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
}

struct SinkNames {
    std::string Name;
    std::string Description;
};

// Holds the main-loop lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : Loop(loop) { pa_threaded_mainloop_lock(Loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(Loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* Loop;
};

// One connection to the sound server on a main loop of its own. Every member but the constructor
// and the destructor runs with the main-loop lock held.
class Connection {
public:
    Connection() : Loop(pa_threaded_mainloop_new()) {
        if (Loop) {
            pa_threaded_mainloop_set_name(Loop, "out-device");
            if (pa_threaded_mainloop_start(Loop) < 0) {
                pa_threaded_mainloop_free(Loop);
                Loop = nullptr;
            }
        }
    }
    ~Connection() {
        if (!Loop)
            return;
        {
            LoopLock lock(Loop);
            Disconnect();
        }
        pa_threaded_mainloop_stop(Loop);
        pa_threaded_mainloop_free(Loop);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_threaded_mainloop* MainLoop() const { return Loop; }
    pa_context* Context() const { return Ctx; }

    // Connects and waits until the server answers. 0, or the library's error code.
    std::uint32_t Connect() {
        if (!Loop)
            return PA_ERR_INTERNAL;
        Disconnect();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, ClientName);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "kelvaton");
        Ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(Loop), ClientName, props);
        pa_proplist_free(props);
        if (!Ctx)
            return PA_ERR_INTERNAL;
        pa_context_set_state_callback(Ctx, &Connection::StateChanged, this);
        if (pa_context_connect(Ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(Ctx);
            if (state == PA_CONTEXT_READY)
                return 0;
            if (!PA_CONTEXT_IS_GOOD(state))
                return Error();
            pa_threaded_mainloop_wait(Loop);
        }
    }

    void Disconnect() {
        if (!Ctx)
            return;
        pa_context_set_state_callback(Ctx, nullptr, nullptr);
        pa_context_disconnect(Ctx);
        pa_context_unref(Ctx);
        Ctx = nullptr;
    }

    bool Good() const { return Ctx && PA_CONTEXT_IS_GOOD(pa_context_get_state(Ctx)); }

    std::uint32_t Error() const {
        const int e = Ctx ? pa_context_errno(Ctx) : PA_ERR_INTERNAL;
        return static_cast<std::uint32_t>(e ? e : PA_ERR_UNKNOWN);
    }

    // Waits for an operation to end (it signals through WakeOn). False when it could not start.
    bool Wait(pa_operation* op) {
        if (!op)
            return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(Loop);
        pa_operation_unref(op);
        return true;
    }

    std::vector<SinkNames> Sinks() {
        std::vector<SinkNames> sinks;
        struct Walk {
            Connection* Self;
            std::vector<SinkNames>* Out;
        } walk{this, &sinks};
        Wait(pa_context_get_sink_info_list(
            Ctx,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* w = static_cast<Walk*>(data);
                if (eol == 0 && info)
                    w->Out->push_back(
                        {info->name ? info->name : "", info->description ? info->description : ""});
                if (eol != 0)
                    pa_threaded_mainloop_signal(w->Self->Loop, 0);
            },
            &walk));
        return sinks;
    }

    // The callbacks of our own context and operations wake whoever waits on the main loop.
    std::function<void()> OnConnectionLost; // runs on the I/O thread with the lock held

private:
    static void StateChanged(pa_context* ctx, void* data) {
        auto* self = static_cast<Connection*>(data);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && self->OnConnectionLost)
            self->OnConnectionLost();
        pa_threaded_mainloop_signal(self->Loop, 0);
    }

    pa_threaded_mainloop* Loop = nullptr;
    pa_context* Ctx = nullptr;
};

} // namespace

std::vector<std::string> SoundOutputDevices() {
    Connection connection;
    if (!connection.MainLoop())
        return {};
    LoopLock lock(connection.MainLoop());
    if (connection.Connect() != 0)
        return {};
    std::vector<std::string> names;
    for (const SinkNames& sink : connection.Sinks())
        names.push_back(sink.Description.empty() ? sink.Name : sink.Description);
    return names;
}

struct RenderChain::Impl {
    RenderChain* Owner = nullptr;
    Callbacks Client;
    Feeder Feed; // set before Play()
    RenderOptions Options;
    pa_sample_spec Spec{};
    pa_channel_map Map{};
    std::string SinkName; // empty: the server's default output
    Connection Conn;
    pa_stream* Stream = nullptr;

    // Guarded by the main-loop lock.
    bool Stopped = false; // Stop() until the next Play()
    bool Playing = false; // Play() succeeded and no Pause(), Stop() or failure since
    bool Failed = false;  // the stream or the connection failed; Play() connects again
    bool Closing = false; // the destructor runs: nothing is reported any more
    bool Raised = false;  // the I/O thread's priority has been raised
    bool Feeding = false; // the feeder runs (a write it makes must not run it again)
    std::size_t RequestBytes = 0;
    std::atomic<std::uint64_t> UnderrunCount{0};

    pa_threaded_mainloop* Loop() const { return Conn.MainLoop(); }

    ~Impl() {
        if (!Loop())
            return;
        LoopLock lock(Loop());
        Closing = true;
        DropStream();
    }

    // Lock held. Makes the stream on the connected server and waits until it is ready, held.
    // 0, or the library's error code.
    std::uint32_t MakeStream() {
        DropStream();
        const std::string name = Options.DebugName.empty() ? ClientName : Options.DebugName;
        Stream = pa_stream_new(Conn.Context(), name.c_str(), &Spec, &Map);
        if (!Stream)
            return Conn.Error();
        pa_stream_set_state_callback(Stream, &Impl::StreamStateChanged, this);
        pa_stream_set_write_callback(Stream, &Impl::Writable, this);
        pa_stream_set_underflow_callback(Stream, &Impl::Underflow, this);
        const std::size_t frame = pa_frame_size(&Spec);
        auto bytesOf = [&](std::int64_t us) {
            const std::size_t b =
                pa_usec_to_bytes(static_cast<pa_usec_t>(std::max<std::int64_t>(us, 1000)), &Spec);
            return std::max(b / frame, std::size_t{1}) * frame;
        };
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(bytesOf(Options.BufferTimeUs));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(bytesOf(Options.RequestTimeUs));
        attr.fragsize = static_cast<std::uint32_t>(-1);
        RequestBytes = attr.minreq;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(Stream, SinkName.empty() ? nullptr : SinkName.c_str(), &attr, flags,
                                       nullptr, nullptr) < 0)
            return Conn.Error();
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(Stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                return Conn.Error();
            pa_threaded_mainloop_wait(Loop());
        }
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(Stream))
            RequestBytes = granted->minreq;
        return 0;
    }

    void DropStream() {
        if (!Stream)
            return;
        pa_stream_set_state_callback(Stream, nullptr, nullptr);
        pa_stream_set_write_callback(Stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(Stream, nullptr, nullptr);
        pa_stream_disconnect(Stream);
        pa_stream_unref(Stream);
        Stream = nullptr;
    }

    // Lock held: connects (again) and makes the stream. 0, or the library's error code.
    std::uint32_t Open() {
        DropStream();
        if (const std::uint32_t code = Conn.Connect())
            return code;
        Failed = false;
        return MakeStream();
    }

    bool Usable() const {
        return Stream && !Failed && !Closing && PA_STREAM_IS_GOOD(pa_stream_get_state(Stream));
    }

    bool Cork(bool hold) {
        return Conn.Wait(pa_stream_cork(Stream, hold ? 1 : 0, &Impl::OperationDone, this));
    }

    // I/O thread, lock held.
    void Fail() {
        if (Failed || Closing)
            return;
        Failed = true;
        Playing = false;
        if (Client.OnFailure)
            Client.OnFailure(RenderText, Conn.Error(), true);
    }

    static void StreamStateChanged(pa_stream* stream, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->Fail();
        pa_threaded_mainloop_signal(self->Loop(), 0);
    }

    static void Writable(pa_stream*, std::size_t, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->Raised) {
            self->Raised = true;
            RaiseStreamingThreadPriority();
        }
        self->RunFeeder();
        pa_threaded_mainloop_signal(self->Loop(), 0);
    }

    // Lock held: the feeder gets what fits now, unless the chain is stopped or failed.
    void RunFeeder() {
        if (!Feed || Feeding || Stopped || !Usable())
            return;
        const std::size_t room = pa_stream_writable_size(Stream);
        if (room == 0 || room == static_cast<std::size_t>(-1))
            return;
        Feeding = true;
        Feed(*Owner, room, RequestBytes);
        Feeding = false;
    }

    static void Underflow(pa_stream*, void* data) { ++static_cast<Impl*>(data)->UnderrunCount; }

    static void OperationDone(pa_stream*, int, void* data) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->Loop(), 0);
    }

    // Lock held: waits until the stream can take `bytes` (or a whole request, when they are more).
    // A held stream is waited for too (what is written before Play() plays then).
    bool WaitForRoom(std::size_t bytes) {
        for (;;) {
            if (Stopped || !Usable())
                return false;
            const std::size_t room = pa_stream_writable_size(Stream);
            if (room == static_cast<std::size_t>(-1))
                return false;
            if (room > 0 && room >= std::min(bytes, RequestBytes))
                return true;
            pa_threaded_mainloop_wait(Loop());
        }
    }
};

RenderChain::RenderChain(std::unique_ptr<Impl> impl) : P(std::move(impl)) {}

RenderChain::~RenderChain() = default;

std::unique_ptr<RenderChain> RenderChain::Open(const std::string& deviceName, const RenderFormat& format,
                                               const RenderOptions& options, Callbacks callbacks) {
    const std::optional<pa_sample_format_t> sampleFormat = SampleFormatOf(format.Bits);
    if (!sampleFormat || format.Channels == 0 || format.Channels > PA_CHANNELS_MAX ||
        format.SampleRate == 0 || format.SampleRate > PA_RATE_MAX)
        throw ChainError(BuildText, 0);
    auto impl = std::make_unique<Impl>();
    impl->Client = std::move(callbacks);
    impl->Options = options;
    impl->Spec = pa_sample_spec{*sampleFormat, format.SampleRate, static_cast<std::uint8_t>(format.Channels)};
    impl->Map = ChannelMapOf(format);
    if (!impl->Loop())
        throw ChainError(BuildText, 0);
    {
        LoopLock lock(impl->Loop());
        Impl* self = impl.get();
        impl->Conn.OnConnectionLost = [self] { self->Fail(); };
        if (const std::uint32_t code = impl->Conn.Connect())
            throw ChainError(RenderText, code);
        if (!deviceName.empty()) {
            const std::vector<SinkNames> sinks = impl->Conn.Sinks();
            auto byDescription = std::find_if(
                sinks.begin(), sinks.end(), [&](const SinkNames& s) { return s.Description == deviceName; });
            auto byName = std::find_if(sinks.begin(), sinks.end(),
                                       [&](const SinkNames& s) { return s.Name == deviceName; });
            if (byDescription != sinks.end())
                impl->SinkName = byDescription->Name;
            else if (byName != sinks.end())
                impl->SinkName = byName->Name;
            else
                throw ChainError(NoDeviceText, 0);
        }
        if (const std::uint32_t code = impl->MakeStream())
            throw ChainError(RenderText, code);
    }
    std::unique_ptr<RenderChain> chain(new RenderChain(std::move(impl)));
    chain->P->Owner = chain.get();
    return chain;
}

void RenderChain::SetFeeder(Feeder feeder) {
    LoopLock lock(P->Loop());
    P->Feed = std::move(feeder);
}

void RenderChain::Play() {
    LoopLock lock(P->Loop());
    if (P->Failed || !P->Stream) {
        if (const std::uint32_t code = P->Open())
            throw ChainError(StartText, code);
    }
    P->Stopped = false;
    if (!P->Usable() || !P->Cork(false))
        throw ChainError(StartText, P->Conn.Error());
    P->Playing = true;
    pa_threaded_mainloop_signal(P->Loop(), 0);
}

void RenderChain::Pause() {
    LoopLock lock(P->Loop());
    P->Playing = false;
    if (P->Usable())
        P->Cork(true);
    pa_threaded_mainloop_signal(P->Loop(), 0);
}

void RenderChain::Stop() {
    LoopLock lock(P->Loop());
    P->Stopped = true;
    P->Playing = false;
    if (P->Usable()) {
        P->Conn.Wait(pa_stream_flush(P->Stream, &Impl::OperationDone, P.get()));
        P->Cork(true);
    }
    pa_threaded_mainloop_signal(P->Loop(), 0);
}

bool RenderChain::IsPlaying() const {
    LoopLock lock(P->Loop());
    return P->Playing && !P->Failed;
}

bool RenderChain::HasFailed() const {
    LoopLock lock(P->Loop());
    return P->Failed || !P->Stream;
}

bool RenderChain::Push(const void* data, std::size_t bytes) {
    LoopLock lock(P->Loop());
    if (!P->WaitForRoom(bytes))
        return false;
    return pa_stream_write(P->Stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

void RenderChain::Feed() {
    LoopLock lock(P->Loop());
    P->RunFeeder();
}

bool RenderChain::Write(const void* data, std::size_t bytes) {
    // Inside the feeder: the main-loop lock is held by this thread already.
    if (!P->Usable() || P->Stopped)
        return false;
    return pa_stream_write(P->Stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

std::uint64_t RenderChain::Underruns() const {
    return P->UnderrunCount.load();
}

} // namespace kelvaton

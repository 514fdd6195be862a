#include "platform/RenderChain.h"

#include "platform/ChainError.h"
#include "platform/PulseConnection.h"
#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kelvaton {

namespace {

constexpr const char* ClientName = "Kelvaton";

// Bits alone pick the format: 8-bit samples are unsigned, the others signed little-endian, and 24
// bits are packed in 3 bytes, so a stereo frame takes 6. Any other width gives nullopt, which
// Open() turns into an error.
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

// Uses the mask only if it names as many speakers as there are channels and no bit beyond the
// table; otherwise the default layout for the channel count applies. Mask 0x3F with 6 channels
// gives the table's first six positions in order; 0x3 with 6 channels falls back.
pa_channel_map ChannelMapOf(const RenderFormat& format) {
    pa_channel_map map;
    const std::uint32_t mask = format.ChannelMask;
    // The 18 table entries give 0x3FFFF.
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
    // The extending variant fills up with auxiliary positions where the layout has none for this
    // count, so every count that Open() lets through gets a map.
    pa_channel_map_init_extend(&map, format.Channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
}

} // namespace

// Makes a connection just for this list and drops it on return. An unreachable server gives an
// empty list. Open() accepts the descriptions returned here as well as the plain sink names.
std::vector<std::string> SoundOutputDevices() {
    PulseConnection connection(ClientName);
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
    RenderOptions Options;
    pa_sample_spec Spec{};
    pa_channel_map Map{};
    std::string SinkName; // empty: the server's default output
    // Opened in the background: the outputs to look for once the server answers, in order (none
    // found: the default one).
    bool ChooseOnDevice = false;
    std::vector<std::string> DeviceChoice;

    // Owned by the device thread while it runs, by the control thread otherwise (see the header).
    PulseConnection Conn{ClientName};
    pa_stream* Stream = nullptr;
    std::size_t RequestBytes = 0;
    bool Corked = true;            // as last asked of the server
    std::uint64_t FlushesDone = 0; // flushes asked of the server
    bool StreamFailed = false;     // the stream or the connection failed (seen in a callback)
    std::uint64_t MovesDone = 0;   // moves asked of the server
    std::uint64_t FeedEpoch = 0;   // Stops counted when the running feeder started
    // When the server was last asked for a timing report (the device thread's own).
    std::optional<std::chrono::steady_clock::time_point> TimingAsked;
    bool Ready = false; // the stream is made (else the device thread makes it first)
    std::thread Device;

    // Mutex guards everything below but the atomics; see the header.
    mutable std::mutex Mutex;
    std::condition_variable Changed; // Push waits on it
    Feeder Feed;
    bool WantPlaying = false; // Play() and no Pause() or Stop() since
    bool Stopped = false;     // Stop() until the next Play()
    std::uint64_t Stops = 0;  // Stop() calls: what a feeder started before one writes is refused
    std::uint64_t FlushesAsked = 0;
    std::uint64_t MovesAsked = 0;
    std::string MoveTarget; // the device name of the last MoveTo()
    bool FeedAsked = false;
    bool Quit = false;
    std::deque<std::vector<std::uint8_t>> Pushed; // handed over by Push, not yet written
    std::atomic<bool> Failed{false};              // the device thread has ended on a failure
    std::atomic<std::thread::id> DeviceId{};
    std::atomic<std::uint64_t> UnderrunCount{0};

    ~Impl() {
        {
            std::lock_guard lock(Mutex);
            Quit = true;
        }
        // The thread may be waiting inside Iterate() and would not see Quit without this. It must
        // be joined before the stream is touched; DropStream() then matters only if no thread ever
        // ran, as when Open() throws after making the stream.
        Conn.Wakeup();
        if (Device.joinable())
            Device.join();
        DropStream();
    }

    bool QuitAsked() const {
        std::lock_guard lock(Mutex);
        return Quit;
    }

    // Owner of the connection. Makes the stream on the connected server and waits until it is
    // ready, held, or until abandon() holds. 0, or the library's error code.
    std::uint32_t MakeStream(const std::function<bool()>& abandon = {}) {
        DropStream();
        const std::string name = Options.DebugName.empty() ? ClientName : Options.DebugName;
        Stream = pa_stream_new(Conn.Context(), name.c_str(), &Spec, &Map);
        if (!Stream)
            return Conn.Error();
        pa_stream_set_state_callback(Stream, &Impl::StreamStateChanged, this);
        pa_stream_set_underflow_callback(Stream, &Impl::Underflow, this);
        const pa_buffer_attr attr = WantedBuffer();
        RequestBytes = attr.minreq;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(Stream, SinkName.empty() ? nullptr : SinkName.c_str(), &attr, flags,
                                       nullptr, nullptr) < 0)
            return Conn.Error();
        bool good = true;
        bool abandoned = false;
        Conn.IterateUntil([&] {
            const pa_stream_state_t state = pa_stream_get_state(Stream);
            good = PA_STREAM_IS_GOOD(state);
            abandoned = good && state != PA_STREAM_READY && abandon && abandon();
            return state == PA_STREAM_READY || !good || abandoned;
        });
        if (abandoned)
            return PA_ERR_KILLED;
        if (!good || pa_stream_get_state(Stream) != PA_STREAM_READY)
            return Conn.Error();
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(Stream))
            RequestBytes = granted->minreq;
        Corked = true;
        StreamFailed = false;
        return 0;
    }

    // What the server is asked to keep buffered (Options.BufferTimeUs) and to ask for at a time
    // (Options.RequestTimeUs), in whole frames; the rest as the server likes.
    pa_buffer_attr WantedBuffer() const {
        const std::size_t frame = pa_frame_size(&Spec);
        auto bytesOf = [&](std::int64_t us) {
            const std::size_t b =
                pa_usec_to_bytes(static_cast<pa_usec_t>(std::max<std::int64_t>(us, 1000)), &Spec);
            return static_cast<std::uint32_t>(std::max(b / frame, std::size_t{1}) * frame);
        };
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = bytesOf(Options.BufferTimeUs);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = bytesOf(Options.RequestTimeUs);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        return attr;
    }

    // Callbacks are removed before the disconnect, so that a wanted end does not set StreamFailed.
    // Does nothing without a stream, so callers need not check. Call it before the context is
    // dropped, since the stream belongs to that context.
    void DropStream() {
        if (!Stream)
            return;
        pa_stream_set_state_callback(Stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(Stream, nullptr, nullptr);
        pa_stream_disconnect(Stream);
        pa_stream_unref(Stream);
        Stream = nullptr;
    }

    // Owner of the connection: starts connecting (again), without waiting for the server; the
    // device thread finishes (CompleteConnection). 0, or the library's error code when no server
    // can be reached at once.
    std::uint32_t BeginConnect() {
        DropStream();
        Ready = false;
        Conn.OnConnectionLost = [this] { StreamFailed = true; };
        return Conn.BeginConnect();
    }

    // The device thread, before anything else: waits for the server's answer to BeginConnect,
    // picks the output and makes the stream, unless that was done before the thread started. Ends
    // early when the chain is destroyed. 0, or the library's error code.
    std::uint32_t CompleteConnection() {
        if (Ready)
            return 0;
        const auto quit = [this] { return QuitAsked(); };
        if (const std::uint32_t code = Conn.FinishConnect(quit))
            return code;
        if (ChooseOnDevice)
            SinkName = ChooseSink(Conn.Sinks(quit), DeviceChoice);
        if (const std::uint32_t code = MakeStream(quit))
            return code;
        Ready = true;
        return 0;
    }

    // The first of the names that an output has (its description, else its name); "" = the
    // server's default output.
    static std::string ChooseSink(const std::vector<SinkNames>& sinks,
                                  const std::vector<std::string>& names) {
        for (const std::string& wanted : names) {
            for (const SinkNames& s : sinks)
                if (s.Description == wanted)
                    return s.Name;
            for (const SinkNames& s : sinks)
                if (s.Name == wanted)
                    return s.Name;
        }
        return {};
    }

    void StartDevice() {
        StreamFailed = false;
        Failed = false;
        {
            // What was asked before the thread ran is applied by it from the start.
            std::lock_guard lock(Mutex);
            // A new stream holds no old audio, so flushes counted up to now are taken as done.
            FlushesDone = FlushesAsked;
        }
        Device = std::thread([this] { Run(); });
    }

    // Owner of the connection only, since it asks the library. StreamFailed stays set until a new
    // stream is made or a new thread started.
    bool Usable() const { return Stream && !StreamFailed && PA_STREAM_IS_GOOD(pa_stream_get_state(Stream)); }

    static void StreamStateChanged(pa_stream* stream, void* data) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            static_cast<Impl*>(data)->StreamFailed = true;
    }

    static void Underflow(pa_stream*, void* data) { ++static_cast<Impl*>(data)->UnderrunCount; }

    // ---- The device thread ----

    void Run() {
        NameThisThread("out-device");
        RaiseStreamingThreadPriority();
        DeviceId = std::this_thread::get_id();
        const std::uint32_t refused = CompleteConnection();
        const bool connected = refused == 0;
        if (!connected)
            Fail(refused);
        while (connected) {
            if (!ApplyControls())
                break;
            if (!Usable()) {
                Fail();
                break;
            }
            Pump();
            if (!Conn.Iterate()) {
                StreamFailed = true;
                Fail();
                break;
            }
        }
        DeviceId = std::thread::id{};
        // The connection goes with the thread; the next owner connects anew.
        DropStream();
        Conn.Disconnect();
    }

    // Applies what the control calls asked for; false when the thread is to end.
    bool ApplyControls() {
        bool playing;
        std::uint64_t flushes;
        std::uint64_t moves;
        std::string target;
        {
            std::lock_guard lock(Mutex);
            if (Quit)
                return false;
            playing = WantPlaying;
            flushes = FlushesAsked;
            moves = MovesAsked;
            if (moves != MovesDone)
                target = MoveTarget;
        }
        if (!Usable())
            return true; // reported by the caller
        if (moves != MovesDone) {
            MovesDone = moves;
            Move(target);
        }
        if (flushes != FlushesDone) {
            FlushesDone = flushes;
            TimingAsked.reset(); // what the server holds has changed: ask again
            if (pa_operation* op = pa_stream_flush(Stream, nullptr, nullptr))
                pa_operation_unref(op);
        }
        if (Corked == playing) {
            Corked = !playing;
            TimingAsked.reset();
            if (pa_operation* op = pa_stream_cork(Stream, Corked ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(op);
        }
        return true;
    }

    // The device thread: asks the server to move the stream to the output deviceName names.
    void Move(const std::string& deviceName) {
        std::string sink;
        if (!deviceName.empty()) {
            const std::vector<SinkNames> sinks = Conn.Sinks();
            auto it = std::find_if(sinks.begin(), sinks.end(),
                                   [&](const SinkNames& s) { return s.Description == deviceName; });
            if (it == sinks.end())
                it = std::find_if(sinks.begin(), sinks.end(),
                                  [&](const SinkNames& s) { return s.Name == deviceName; });
            if (it != sinks.end())
                sink = it->Name;
        }
        SinkName = sink;
        // The server resolves its default itself; a stream moved to the default follows it later.
        const std::string target = sink.empty() ? std::string("@DEFAULT_SINK@") : sink;
        if (pa_operation* op = pa_context_move_sink_input_by_name(Conn.Context(), pa_stream_get_index(Stream),
                                                                  target.c_str(), nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Hands the server what it has room for: what Push handed over, else what the feeder makes.
    void Pump() {
        // WantPlaying plays no part here, so a paused stream is still filled up to its target;
        // only Stop() cuts the supply.
        const std::size_t room = pa_stream_writable_size(Stream);
        if (room == 0 || room == static_cast<std::size_t>(-1))
            return;
        Feeder feeder;
        {
            std::lock_guard lock(Mutex);
            if (Stopped)
                return;
            if (!Pushed.empty()) {
                const std::size_t bytes = Pushed.front().size();
                // A block is written whole, even beyond the room. With RequestBytes at 1920, a
                // block of 500 bytes waits for 500 bytes of room and one of 4000 for 1920; waiting
                // for its full size could last forever if the buffer is smaller than the block.
                if (room >= std::min(bytes, RequestBytes)) {
                    pa_stream_write(Stream, Pushed.front().data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
                    Pushed.pop_front();
                    Changed.notify_all();
                }
                // While a pushed block waits, the feeder is not asked, so it cannot overtake the
                // block.
                return;
            }
            // Feed() lifts the minimum: after it, any room above zero is enough for one call of
            // the feeder.
            if (!Feed || (room < RequestBytes && !FeedAsked))
                return;
            FeedAsked = false;
            // Write() compares this with Stops. If the feeder starts at 4 and Stop() or Flush()
            // makes it 5 meanwhile, the rest of its writes are refused.
            FeedEpoch = Stops;
            feeder = Feed;
        }
        // Called on a copy and without the lock, because Write() and Feed() take the same mutex
        // and would deadlock.
        feeder(*Owner, room, RequestBytes);
    }

    // The device thread (inside the feeder): see RenderChain::HeardDelay.
    std::chrono::microseconds HeardDelay() {
        if (!Usable())
            return {};
        const auto now = std::chrono::steady_clock::now();
        if (!TimingAsked || now - *TimingAsked >= std::chrono::seconds(1)) {
            TimingAsked = now;
            if (pa_operation* op = pa_stream_update_timing_info(Stream, nullptr, nullptr))
                pa_operation_unref(op);
        }
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(Stream, &latency, &negative) == 0)
            return std::chrono::microseconds(negative ? 0 : static_cast<std::int64_t>(latency));
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(Stream);
        const std::size_t room = pa_stream_writable_size(Stream);
        if (!granted || room == static_cast<std::size_t>(-1) || room >= granted->tlength)
            return {};
        return std::chrono::microseconds(
            static_cast<std::int64_t>(pa_bytes_to_usec(granted->tlength - room, &Spec)));
    }

    // code: the library's error code of what failed (0: the connection's last one).
    void Fail(std::uint32_t code = 0) {
        {
            std::lock_guard lock(Mutex);
            WantPlaying = false;
            if (Quit)
                return; // the chain is going: nothing is reported any more
        }
        Failed = true;
        Changed.notify_all();
        if (code == 0)
            code = Conn.Error();
        if (!Ready && Client.OnOpenFailure)
            Client.OnOpenFailure(ChainText::Render, code);
        else if (Client.OnFailure)
            Client.OnFailure(ChainText::Render, code, true);
    }
};

RenderChain::RenderChain(std::unique_ptr<Impl> impl) : P(std::move(impl)) {}

RenderChain::~RenderChain() = default;

std::unique_ptr<RenderChain::Impl> RenderChain::Prepare(const RenderFormat& format,
                                                        const RenderOptions& options, Callbacks callbacks) {
    const std::optional<pa_sample_format_t> sampleFormat = SampleFormatOf(format.Bits);
    if (!sampleFormat || format.Channels == 0 || format.Channels > PA_CHANNELS_MAX ||
        format.SampleRate == 0 || format.SampleRate > PA_RATE_MAX)
        throw ChainError(ChainText::Build, 0);
    auto impl = std::make_unique<Impl>();
    impl->Client = std::move(callbacks);
    impl->Options = options;
    impl->Spec = pa_sample_spec{*sampleFormat, format.SampleRate, static_cast<std::uint8_t>(format.Channels)};
    impl->Map = ChannelMapOf(format);
    if (!impl->Conn.MainLoop())
        throw ChainError(ChainText::Build, 0);
    return impl;
}

std::unique_ptr<RenderChain> RenderChain::Open(const std::string& deviceName, const RenderFormat& format,
                                               const RenderOptions& options, Callbacks callbacks) {
    std::unique_ptr<Impl> impl = Prepare(format, options, std::move(callbacks));
    impl->Conn.OnConnectionLost = [self = impl.get()] { self->StreamFailed = true; };
    if (const std::uint32_t code = impl->Conn.Connect())
        throw ChainError(ChainText::Render, code);
    if (!deviceName.empty()) {
        const std::vector<SinkNames> sinks = impl->Conn.Sinks();
        auto byDescription = std::find_if(sinks.begin(), sinks.end(),
                                          [&](const SinkNames& s) { return s.Description == deviceName; });
        auto byName = std::find_if(sinks.begin(), sinks.end(),
                                   [&](const SinkNames& s) { return s.Name == deviceName; });
        if (byDescription != sinks.end())
            impl->SinkName = byDescription->Name;
        else if (byName != sinks.end())
            impl->SinkName = byName->Name;
        else
            throw ChainError(ChainText::NoDevice, 0);
    }
    if (const std::uint32_t code = impl->MakeStream())
        throw ChainError(ChainText::Render, code);
    impl->Ready = true;
    std::unique_ptr<RenderChain> chain(new RenderChain(std::move(impl)));
    chain->P->Owner = chain.get();
    chain->P->StartDevice();
    return chain;
}

std::unique_ptr<RenderChain> RenderChain::OpenInBackground(const std::vector<std::string>& deviceNames,
                                                           const RenderFormat& format,
                                                           const RenderOptions& options,
                                                           Callbacks callbacks) {
    std::unique_ptr<Impl> impl = Prepare(format, options, std::move(callbacks));
    impl->ChooseOnDevice = true;
    impl->DeviceChoice = deviceNames;
    if (const std::uint32_t code = impl->BeginConnect())
        throw ChainError(ChainText::Render, code);
    std::unique_ptr<RenderChain> chain(new RenderChain(std::move(impl)));
    chain->P->Owner = chain.get();
    chain->P->StartDevice();
    return chain;
}

// Sends no wake-up: the new feeder is used from the next pass on. A call of the old one may still
// be running when this returns.
void RenderChain::SetFeeder(Feeder feeder) {
    std::lock_guard lock(P->Mutex);
    P->Feed = std::move(feeder);
}

void RenderChain::Play() {
    if (P->Failed) {
        // The device thread has ended (it calls the feeder no more): the connection is ours again.
        if (P->Device.joinable())
            P->Device.join();
        if (const std::uint32_t code = P->BeginConnect())
            throw ChainError(ChainText::Start, code);
        P->StartDevice(); // it waits for the server and makes the stream again
    }
    {
        std::lock_guard lock(P->Mutex);
        P->Stopped = false;
        P->WantPlaying = true;
    }
    P->Conn.Wakeup();
}

void RenderChain::Pause() {
    {
        std::lock_guard lock(P->Mutex);
        P->WantPlaying = false;
    }
    P->Conn.Wakeup();
}

// Drops the queued block, has the server's buffer flushed and holds the stream. A waiting Push()
// is woken and returns false, and until Play() nothing is accepted.
void RenderChain::Stop() {
    {
        std::lock_guard lock(P->Mutex);
        P->Stopped = true;
        P->WantPlaying = false;
        ++P->Stops;
        ++P->FlushesAsked;
        P->Pushed.clear();
    }
    P->Changed.notify_all();
    P->Conn.Wakeup();
}

// Like Stop(), but the playing state stays as it is. A waiting Push() finds the queue empty and
// goes on instead of returning false.
void RenderChain::Flush() {
    {
        std::lock_guard lock(P->Mutex);
        ++P->Stops;
        ++P->FlushesAsked;
        P->Pushed.clear();
    }
    P->Changed.notify_all();
    P->Conn.Wakeup();
}

void RenderChain::MoveTo(const std::string& deviceName) {
    {
        std::lock_guard lock(P->Mutex);
        P->MoveTarget = deviceName;
        ++P->MovesAsked;
    }
    P->Conn.Wakeup();
}

// Tells what was asked for, not what is heard: it is true as soon as Play() returns, before the
// device thread has released the stream.
bool RenderChain::IsPlaying() const {
    std::lock_guard lock(P->Mutex);
    return P->WantPlaying && !P->Failed;
}

bool RenderChain::HasFailed() const {
    return P->Failed;
}

// Waits until the queue is empty, so at most one block lies there at a time. The bytes are copied,
// and true means queued, not played. Never call it from the feeder: only the device thread empties
// the queue, so a second call would wait for itself.
bool RenderChain::Push(const void* data, std::size_t bytes) {
    {
        std::unique_lock lock(P->Mutex);
        P->Changed.wait(lock, [&] { return P->Stopped || P->Failed || P->Pushed.empty(); });
        if (P->Stopped || P->Failed)
            return false;
        const auto* first = static_cast<const std::uint8_t*>(data);
        P->Pushed.emplace_back(first, first + bytes);
    }
    P->Conn.Wakeup();
    return true;
}

void RenderChain::Feed() {
    if (std::this_thread::get_id() == P->DeviceId.load())
        return; // inside the feeder: the device thread looks for room again when it returns
    {
        std::lock_guard lock(P->Mutex);
        P->FeedAsked = true;
    }
    P->Conn.Wakeup();
}

bool RenderChain::Write(const void* data, std::size_t bytes) {
    // Inside the feeder, on the device thread.
    {
        std::lock_guard lock(P->Mutex);
        // A Stop() just after this check does no harm: its flush is applied later on this same
        // thread and removes what is written below.
        if (P->Stopped || P->Stops != P->FeedEpoch)
            return false;
    }
    if (!P->Usable())
        return false;
    // Without a free callback the library copies the data, so the feeder may reuse its buffer at
    // once.
    return pa_stream_write(P->Stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

std::chrono::microseconds RenderChain::HeardDelay() {
    return P->HeardDelay();
}

// Counts over the chain's whole life; a new connection made by Play() does not reset it.
std::uint64_t RenderChain::Underruns() const {
    return P->UnderrunCount.load();
}

} // namespace kelvaton

#include "platform/RenderChain.h"

#include "platform/ChainError.h"
#include "platform/GstSupport.h"
#include "platform/ThreadPriority.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/gstaudiobasesink.h>
#include <gst/audio/gstaudioclock.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace kelvaton {

using namespace gstsupport;

namespace {

constexpr const char* BuildText = "Can't build DirectShow graph.";
constexpr const char* NoDeviceText = "Can't create audio render filter.";
constexpr const char* RenderText = "Can't render audio output.";
constexpr const char* StartText = "Can't start render.";

struct DeviceListFree {
    void operator()(GList* list) const { g_list_free_full(list, gst_object_unref); }
};

// Calls fn(device) for every audio output device the system lists, until fn returns true.
template <class Fn>
void ForEachOutputDevice(Fn&& fn) {
    ObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Audio/Sink", nullptr);
    // Without start() the monitor probes once, synchronously; no main loop is needed.
    std::unique_ptr<GList, DeviceListFree> devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList* item = devices.get(); item; item = item->next)
        if (fn(GST_DEVICE(item->data)))
            return;
}

std::string DisplayName(GstDevice* device) {
    gchar* name = gst_device_get_display_name(device);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

void SetIfPresent(GstElement* element, const char* property, gint64 value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        g_object_set(element, property, value, nullptr);
}

CapsPtr CapsFor(const RenderFormat& format) {
    const gint bits = static_cast<gint>(format.Bits);
    const GstAudioFormat sampleFormat = gst_audio_format_build_integer(bits > 8, G_LITTLE_ENDIAN, bits, bits);
    if (sampleFormat == GST_AUDIO_FORMAT_UNKNOWN || format.Channels == 0 || format.Channels > 64 ||
        format.SampleRate == 0)
        return nullptr;
    const gint channels = static_cast<gint>(format.Channels);
    std::vector<GstAudioChannelPosition> positions(format.Channels);
    const GstAudioChannelPosition* layout = nullptr; // null: GStreamer's usual layout (mono, stereo)
    if (format.ChannelMask != 0 && PositionsFromWaveMask(format.ChannelMask, format.Channels, positions.data())) {
        layout = positions.data();
    } else if (format.Channels > 2) {
        const guint64 fallback = gst_audio_channel_get_fallback_mask(channels);
        if (fallback && gst_audio_channel_positions_from_mask(channels, fallback, positions.data()))
            layout = positions.data();
    }
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, sampleFormat, static_cast<gint>(format.SampleRate), channels, layout);
    return CapsPtr(gst_audio_info_to_caps(&info));
}

} // namespace

std::vector<std::string> SoundOutputDevices() {
    EnsureInitialized();
    std::vector<std::string> names;
    ForEachOutputDevice([&](GstDevice* device) {
        names.push_back(DisplayName(device));
        return false;
    });
    return names;
}

struct RenderChain::Impl {
    Callbacks Client;
    ObjectPtr<GstElement> Pipeline;
    GstElement* Source = nullptr; // owned by Pipeline
    GstElement* Sink = nullptr;   // owned by Pipeline
    std::atomic<bool> Playing = false;
    std::uint32_t BytesPerFrame = 0;
    std::uint32_t SampleRate = 0;
    std::atomic<std::int64_t> PushedBytes{0}; // since the device was last opened

    std::mutex ErrorMutex;
    // Held by Play, Pause and Stop (control thread) across the state change, and by QueuedFrames
    // (render thread) while it asks the sink: the sink drops its device on the way to NULL, and its
    // count of what was played must not be read meanwhile. Taken before ErrorMutex and before any
    // lock of GStreamer's or of the sound server's client.
    mutable std::mutex StateMutex;
    bool Recording = true; // while opening or starting: errors are recorded, not reported
    std::optional<std::uint32_t> RecordedCode;

    ~Impl() {
        if (Pipeline) {
            gst_element_set_state(Pipeline.get(), GST_STATE_NULL);
            ObjectPtr<GstBus> bus(gst_element_get_bus(Pipeline.get()));
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        }
    }

    static GstBusSyncReply BusMessage(GstBus*, GstMessage* message, gpointer self) {
        static_cast<Impl*>(self)->OnBusMessage(message);
        // Nobody pops the bus; a handler that drops a message owns it and must release it.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    bool FromSink(GstMessage* message) const {
        for (GstObject* o = GST_MESSAGE_SRC(message); o; o = GST_OBJECT_PARENT(o))
            if (o == GST_OBJECT(Sink))
                return true;
        return false;
    }

    void OnBusMessage(GstMessage* message) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
            // Posted by a streaming thread as it starts its loop (on that very thread): the one that
            // carries the sound from the appsrc to the device gets the same raised priority as the
            // threads that feed it, so a busy machine does not starve the device into underruns.
            GstStreamStatusType type;
            GstElement* owner = nullptr;
            gst_message_parse_stream_status(message, &type, &owner);
            if (type == GST_STREAM_STATUS_TYPE_ENTER)
                RaiseStreamingThreadPriority();
            else if (type == GST_STREAM_STATUS_TYPE_LEAVE)
                RestoreNormalThreadPriority(); // the thread goes back to GStreamer's shared pool
            return;
        }
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
            return;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const std::string text = error && error->message ? error->message : "";
        const std::uint32_t code = ErrorCode(error);
        // The device failed when the sink says so, or when the source reports that the data it
        // pushed was refused downstream without a word from anybody else: a running chain of
        // convert and resample stops streaming only when its sink does (a sound server that went
        // away is often noticed that way first).
        const bool deviceLost =
            FromSink(message) || (GST_MESSAGE_SRC(message) == GST_OBJECT(Source) && error &&
                                  g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED));
        g_clear_error(&error);
        g_free(debug);
        {
            std::lock_guard lock(ErrorMutex);
            if (Recording) {
                if (!RecordedCode)
                    RecordedCode = code;
                return;
            }
        }
        Playing = false;
        if (Client.OnFailure)
            Client.OnFailure(text, code, deviceLost);
    }

    void StartRecording() {
        std::lock_guard lock(ErrorMutex);
        Recording = true;
        RecordedCode.reset();
    }
    std::uint32_t StopRecording() {
        std::lock_guard lock(ErrorMutex);
        Recording = false;
        return RecordedCode.value_or(0);
    }

    GstElement* MakeSink(const std::string& deviceName) {
        if (deviceName.empty()) {
            if (GstElement* pulse = gst_element_factory_make("pulsesink", nullptr))
                return pulse;
            return MakeElement("autoaudiosink", BuildText);
        }
        GstElement* sink = nullptr;
        ForEachOutputDevice([&](GstDevice* device) {
            if (DisplayName(device) != deviceName)
                return false;
            sink = gst_device_create_element(device, nullptr);
            return sink != nullptr;
        });
        if (!sink)
            throw ChainError(NoDeviceText, 0);
        return sink;
    }

    void Build(const std::string& deviceName, const RenderFormat& format, const RenderOptions& options) {
        BytesPerFrame = format.Channels * (format.Bits / 8);
        SampleRate = format.SampleRate;
        CapsPtr caps = CapsFor(format);
        if (!caps)
            throw ChainError(RenderText, 0);
        Pipeline.reset(gst_pipeline_new(options.DebugName.empty() ? nullptr : options.DebugName.c_str()));
        if (!Pipeline)
            throw ChainError(BuildText, 0);
        gst_object_ref_sink(Pipeline.get());

        Sink = MakeSink(deviceName);
        GstElement* convert = nullptr;
        GstElement* resample = nullptr;
        try {
            Source = MakeElement("appsrc", BuildText);
            convert = MakeElement("audioconvert", BuildText);
            resample = MakeElement("audioresample", BuildText);
        } catch (...) {
            for (GstElement* e : {Sink, Source, convert, resample})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            throw;
        }
        gst_bin_add_many(GST_BIN(Pipeline.get()), Source, convert, resample, Sink, nullptr);
        if (!gst_element_link_many(Source, convert, resample, Sink, nullptr))
            throw ChainError(RenderText, 0);

        g_object_set(Source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, "block", TRUE,
                     "max-bytes", static_cast<guint64>(options.QueueBytes), "emit-signals", FALSE, nullptr);
        SetIfPresent(Sink, "buffer-time", options.BufferTimeUs);
        SetIfPresent(Sink, "latency-time", options.LatencyTimeUs);

        ObjectPtr<GstBus> bus(gst_element_get_bus(Pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), &Impl::BusMessage, this, nullptr);

        // Opening the device happens on the way to READY: no server, no device, no chain.
        StartRecording();
        const GstStateChangeReturn change = gst_element_set_state(Pipeline.get(), GST_STATE_READY);
        const std::uint32_t code = StopRecording();
        if (change == GST_STATE_CHANGE_FAILURE)
            throw ChainError(RenderText, code);
        // The sound server's client library (which pulsesink uses) sends every write to the server
        // from its own I/O thread, started as the device opened: it carries the sound as much as
        // the streaming thread does.
        RaiseThreadsNamed("threaded-ml");
        if (!options.DebugName.empty())
            DumpGraph(GST_BIN(Pipeline.get()), options.DebugName);
    }
};

std::unique_ptr<RenderChain> RenderChain::Open(const std::string& deviceName, const RenderFormat& format,
                                               const RenderOptions& options, Callbacks callbacks) {
    EnsureInitialized();
    auto impl = std::make_unique<Impl>();
    impl->Client = std::move(callbacks);
    impl->Build(deviceName, format, options);
    return std::unique_ptr<RenderChain>(new RenderChain(std::move(impl)));
}

RenderChain::RenderChain(std::unique_ptr<Impl> impl) : P(std::move(impl)) {}

RenderChain::~RenderChain() = default;

void RenderChain::Play() {
    std::lock_guard state(P->StateMutex);
    P->StartRecording();
    const GstStateChangeReturn change = gst_element_set_state(P->Pipeline.get(), GST_STATE_PLAYING);
    const std::uint32_t code = P->StopRecording();
    if (change == GST_STATE_CHANGE_FAILURE) {
        // A lost device leaves the sink unusable: going through NULL makes the next Play reopen it.
        gst_element_set_state(P->Pipeline.get(), GST_STATE_NULL);
        P->Playing = false;
        throw ChainError(StartText, code);
    }
    P->Playing = true;
}

void RenderChain::Pause() {
    std::lock_guard state(P->StateMutex);
    gst_element_set_state(P->Pipeline.get(), GST_STATE_PAUSED);
    P->Playing = false;
}

void RenderChain::Stop() {
    // NULL flushes the appsrc (a blocked push returns) and closes the device; Play() reopens it.
    std::lock_guard state(P->StateMutex);
    gst_element_set_state(P->Pipeline.get(), GST_STATE_NULL);
    P->Playing = false;
    // The device is opened afresh on Play() and counts from nothing again; what a push released
    // by the stop carried was not counted.
    P->PushedBytes = 0;
}

bool RenderChain::IsPlaying() const { return P->Playing; }

std::optional<std::int64_t> RenderChain::QueuedFrames() const {
    if (!P->Sink || !GST_IS_AUDIO_BASE_SINK(P->Sink) || P->BytesPerFrame == 0)
        return std::nullopt;
    GstClock* clock = GST_AUDIO_BASE_SINK(P->Sink)->provided_clock;
    if (!clock || !GST_IS_AUDIO_CLOCK(clock))
        return std::nullopt;
    // The device's own count of what it played since it was opened (the audio clock's raw source,
    // before the clock makes it continue across reopenings); none before it has played anything.
    GstAudioClock* audio = GST_AUDIO_CLOCK(clock);
    std::lock_guard state(P->StateMutex);
    // Until the streaming thread has opened the device's stream, asking the sink for its count makes
    // it report the device as gone, and the pipeline then never reaches PLAYING.
    GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK(P->Sink)->ringbuffer;
    if (!P->Playing || !ring || !gst_audio_ring_buffer_is_acquired(ring))
        return std::nullopt;
    const GstClockTime played = audio->func ? audio->func(clock, audio->user_data) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(played))
        return std::nullopt;
    const auto playedFrames = static_cast<std::int64_t>(
        gst_util_uint64_scale(played, P->SampleRate, GST_SECOND));
    return P->PushedBytes.load() / P->BytesPerFrame - playedFrames;
}

bool RenderChain::Push(const void* data, std::size_t bytes) {
    if (bytes == 0)
        return true;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    if (!buffer)
        return false;
    gst_buffer_fill(buffer, 0, data, bytes);
    // Takes the buffer; blocks while the appsrc holds max-bytes; FLUSHING once stopped.
    if (gst_app_src_push_buffer(GST_APP_SRC(P->Source), buffer) != GST_FLOW_OK)
        return false;
    P->PushedBytes += static_cast<std::int64_t>(bytes);
    return true;
}

} // namespace kelvaton

/*
 * Measures loudness and true peak with a libebur128 meter, which MeasureFile feeds from a
 * GStreamer pipeline. Decoding and the late linking of decodebin run on streaming threads, while
 * the caller's thread pulls float buffers from the appsink and passes them to Add, so the meter
 * needs no lock. The finished measure keeps its meter, which lets IntegratedLufsOf combine several
 * files later.
 */
#include "platform/LoudnessMeasure.h"

#include "platform/ChainError.h"
#include "platform/GstSupport.h"

#include <gst/app/gstappsink.h>

#include <ebur128.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvaton {

// Owns the meter and keeps libebur128's types out of the header. Meter stays null when
// ebur128_init fails, so the destructor checks it.
struct LoudnessMeasure::State {
    ebur128_state* Meter = nullptr;
    unsigned Channels = 0;
    ~State() {
        if (Meter)
            ebur128_destroy(&Meter);
    }
};

LoudnessMeasure::LoudnessMeasure(unsigned channels, unsigned rate) : FState(std::make_unique<State>()) {
    if (channels == 0 || rate == 0)
        throw std::invalid_argument("no stream to measure");
    FState->Meter = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!FState->Meter)
        throw std::invalid_argument("no stream to measure");
    FState->Channels = channels;
}

// Defaulted here rather than in the header because the unique_ptr needs the complete State to
// delete it.
LoudnessMeasure::~LoudnessMeasure() = default;

// `samples` must hold frames times the channel count given to the constructor.
void LoudnessMeasure::Add(const float* samples, std::size_t frames) {
    if (frames > 0)
        ebur128_add_frames_float(FState->Meter, samples, frames);
}

double LoudnessMeasure::IntegratedLufs() const {
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global(FState->Meter, &lufs) != EBUR128_SUCCESS || std::isnan(lufs))
        return -HUGE_VAL;
    return lufs;
}

double LoudnessMeasure::TruePeak() const {
    double largest = 0.0;
    // A channel whose peak cannot be read, or is not finite, is passed over, so the result is 0.0
    // when no channel gives one.
    for (unsigned c = 0; c < FState->Channels; ++c) {
        double peak = 0.0;
        if (ebur128_true_peak(FState->Meter, c, &peak) == EBUR128_SUCCESS && std::isfinite(peak))
            largest = std::max(largest, peak);
    }
    return largest;
}

// Gates the blocks of all the meters together instead of averaging the files' results, so a long
// file weighs more than a short one. Null entries are skipped; with none left the result is −inf.
double LoudnessMeasure::IntegratedLufsOf(const std::vector<const LoudnessMeasure*>& measures) {
    std::vector<ebur128_state*> states;
    for (const LoudnessMeasure* m : measures)
        if (m)
            states.push_back(m->FState->Meter);
    double lufs = -HUGE_VAL;
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        std::isnan(lufs))
        return -HUGE_VAL;
    return lufs;
}

namespace {

using gstsupport::ObjectPtr;
using gstsupport::SamplePtr;

constexpr const char* CannotDecode = "Can't decode file.";

// GStreamer lends its streaming threads from one pool for every pipeline: a thread that starts to
// serve our measuring goes to the lowest nice value, and back to the ordinary one when it leaves,
// so that it takes nothing from playback, and the next pipeline it serves gets it as it was.
GstBusSyncReply OnBusSync(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_STATUS) {
        GstStreamStatusType type{};
        GstElement* owner = nullptr;
        gst_message_parse_stream_status(message, &type, &owner);
        // A sync handler runs on the thread that posts the message, here the streaming thread
        // itself, and Linux applies the nice value to that one thread id.
        const auto self = static_cast<id_t>(gettid());
        if (type == GST_STREAM_STATUS_TYPE_ENTER)
            setpriority(PRIO_PROCESS, self, 19);
        else if (type == GST_STREAM_STATUS_TYPE_LEAVE)
            setpriority(PRIO_PROCESS, self, 0);
    }
    // Passing the message on keeps it on the bus, where MeasureFile looks for errors.
    return GST_BUS_PASS;
}

} // namespace

std::unique_ptr<LoudnessMeasure>
LoudnessMeasure::MeasureFile(const std::string& path, const std::atomic<bool>& stop,
                             const std::function<void(std::uint64_t)>& decoded) {
    gstsupport::EnsureInitialized();
    ObjectPtr<GstElement> pipeline(gst_pipeline_new("loudness"));
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !source || !decode || !convert || !sink) {
        // No bin owns these elements yet, so those that were made have to be released by hand.
        for (GstElement* e : {source, decode, convert, sink})
            if (e)
                gst_object_unref(e);
        throw ChainError(CannotDecode, 0);
    }
    // From here the pipeline owns the four elements; the plain pointers are good only as long as
    // it lives.
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decode, convert, sink, nullptr);
    g_object_set(source, "location", path.c_str(), nullptr);
    // Neither rate nor channel count is fixed, so the file is measured with its own.
    gstsupport::CapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout",
                                                 G_TYPE_STRING, "interleaved", nullptr));
    // Without sync the file is decoded as fast as it can be, not in playing time. The 8-buffer
    // limit makes the decoder wait when measuring falls behind, which bounds the memory used.
    g_object_set(sink, "caps", caps.get(), "sync", FALSE, "max-buffers", 8u, nullptr);
    if (!gst_element_link(source, decode) || !gst_element_link(convert, sink))
        throw ChainError(CannotDecode, 0);
    // decodebin's audio pad to audioconvert, once the decoder is known (on a streaming thread).
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         auto* next = static_cast<GstElement*>(data);
                         ObjectPtr<GstPad> input(gst_element_get_static_pad(next, "sink"));
                         // The first audio pad to be linked wins; further audio streams in the
                         // file stay unlinked.
                         if (gst_pad_is_linked(input.get()))
                             return;
                         gstsupport::CapsPtr padCaps(gst_pad_query_caps(pad, nullptr));
                         const GstStructure* s = gst_caps_get_structure(padCaps.get(), 0);
                         if (s && g_str_has_prefix(gst_structure_get_name(s), "audio/"))
                             gst_pad_link(pad, input.get());
                     }),
                     convert);
    ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), OnBusSync, nullptr, nullptr);
    // Declared after the pipeline and the bus, so it is destroyed before them: the pipeline is
    // stopped before its last reference goes, on a return and on a throw alike.
    struct Halt {
        GstElement* Pipeline;
        ~Halt() { gst_element_set_state(Pipeline, GST_STATE_NULL); }
    } halt{pipeline.get()};
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw ChainError(CannotDecode, 0);

    std::unique_ptr<LoudnessMeasure> measure;
    std::uint64_t frames = 0;
    GstAppSink* appsink = GST_APP_SINK(sink);
    while (!stop.load()) {
        // A second at most per wait, so that a stop is seen while a slow decoder works.
        SamplePtr sample(gst_app_sink_try_pull_sample(appsink, GST_SECOND));
        // No sample means the end, an error or just a second gone by. Only the last goes round
        // again.
        if (!sample) {
            if (gst_app_sink_is_eos(appsink))
                break;
            if (GstMessage* error = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
                gst_message_unref(error);
                throw ChainError(CannotDecode, 0);
            }
            continue;
        }
        GstAudioInfo info;
        if (!gst_audio_info_from_caps(&info, gst_sample_get_caps(sample.get())))
            throw ChainError(CannotDecode, 0);
        const auto channels = static_cast<unsigned>(GST_AUDIO_INFO_CHANNELS(&info));
        const auto rate = static_cast<unsigned>(GST_AUDIO_INFO_RATE(&info));
        // The stream's format is known only from its first sample, so the meter is made here and
        // not before the loop.
        if (!measure)
            measure = std::make_unique<LoudnessMeasure>(channels, rate);
        else if (measure->FState->Channels != channels)
            throw ChainError(CannotDecode, 0); // a stream that changes its channels is no one recording
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            continue;
        // A frame is one float per channel: 4096 bytes of stereo are 4096 / (4 * 2) = 512 frames.
        const std::size_t count = map.size / (sizeof(float) * channels);
        measure->Add(reinterpret_cast<const float*>(map.data), count);
        gst_buffer_unmap(buffer, &map);
        frames += count;
        if (decoded)
            decoded(frames);
    }
    // Tested before the empty case, so a stop ahead of the first sample gives nullptr and not an
    // error. A partial measure is dropped.
    if (stop.load())
        return nullptr;
    if (!measure)
        throw ChainError(CannotDecode, 0); // nothing decoded: no audio in it
    return measure;
}

} // namespace kelvaton

#include "platform/DecodeChain.h"

#include "platform/ChainError.h"
#include "platform/EncoderGap.h"
#include "platform/FrameRing.h"
#include "platform/GstSupport.h"
#include "platform/MediaLength.h"
#include "platform/Mp4EncoderGap.h"
#include "platform/RegularFile.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kelvaton {

using namespace gstsupport;

namespace {

constexpr const char* PcmCaps =
    "audio/x-raw, format=(string){ U8, S16LE, S24LE, S32LE }, layout=(string)interleaved";
// Long enough for a slow disk or a large MP3 header; a chain that has not prerolled by then is
// treated as one that cannot be connected.
constexpr auto PrerollTimeout = std::chrono::seconds(10);
constexpr GstClockTime StateTimeout = 5 * GST_SECOND;
constexpr int MaxCredits = 20;
// The longest piece of sound handed on at once while playing in real time (100-ns units).
constexpr std::int64_t PieceTime100ns = 100'000;

std::int64_t To100ns(GstClockTime t) {
    return static_cast<std::int64_t>(t / 100);
}

} // namespace

struct DecodeChain::Impl {
    Callbacks Client;
    std::string Path;
    std::string DebugName;
    // The file as checked before the chain is built; the file source opens it by its stable name.
    std::optional<RegularFile> File;
    ObjectPtr<GstElement> Pipeline;
    GstElement* Source = nullptr;  // owned by Pipeline
    GstElement* Convert = nullptr; // owned by Pipeline
    GstElement* Sink = nullptr;    // owned by Pipeline
    DecodedFormat Fmt;
    bool CanSeek = false;

    // Delivery gate; see the header for who takes DeliveryMutex.
    std::mutex DeliveryMutex;
    std::condition_variable DeliveryWake;
    bool Delivering = false; // the client is handed chunks only while true
    // The streaming thread is handing a piece on, with DeliveryMutex released: Stop() and Seek()
    // wait for it to be cleared.
    bool Calling = false;
    // From the start of a seek until the flush reaches the sink: chunks decoded before the seek
    // are dropped. Cleared as the flush ends (on the seeking thread, in FlushProbe), before any
    // chunk of the new place can arrive, so none of those is lost.
    bool SeekPending = false;
    // Meanwhile every chunk is dropped at once, so the decoder runs free through the rest of the
    // old place and may reach the file's end before the seek's flush stops it. That end is not the
    // client's: it is held back here, and told only if the seek is refused (nothing then plays the
    // file again). Cleared as the flush ends.
    bool EndHeldBack = false;
    bool Gated = false;
    int Credits = 0;
    // Run-ahead delivery (AheadLimit > 0): chunks are handed on as fast as they are decoded while
    // the client's ring's backlog stays below AheadLimit, or while the pipeline is being held
    // (Holding: a pause of the pipeline must not wait for a chunk held back here).
    std::size_t AheadLimit = 0;
    // Set when the backlog reached the limit; cleared once it has fallen to three quarters of it, so
    // the decoder works in bursts of an eighth of a second instead of waking for every chunk.
    bool AheadFull = false;
    // Set once Run() has the chain playing, cleared by Pause() and Stop(): the pieces of a chunk
    // are timed only while it is set.
    bool Playing = false;
    // Set by Pause() and Stop() before the pipeline is held, cleared by Run() before it plays. Not
    // Playing: that is set only once the pipeline plays, and a decoder free of the limit until
    // then could run a short file to its end.
    bool Holding = false;

    // Preroll and error record, end-of-file mark, last known positions.
    mutable std::mutex StateMutex;
    std::condition_variable StateWake;
    bool Building = true;
    bool Prerolled = false;
    std::optional<std::pair<std::string, std::uint32_t>> BuildError; // text, code
    bool BuildErrorFromSource = false;
    bool EndReached = false;
    mutable std::int64_t KnownDuration = 0;
    mutable bool DurationSettled = false; // KnownDuration holds until the chain says it changed
    mutable std::int64_t KnownPosition = 0;
    std::int64_t LastChunkEnd = 0;
    std::int64_t SeekTarget = 0; // where the seek in progress goes; taken up as its flush ends

    // Some files end a little before or after the length their header gives; once the end is
    // reached the position and the length are both reported as the furthest of the three, which
    // is how the end of a track is seen. Called with StateMutex held.
    std::int64_t EndOfFile() const { return std::max(KnownPosition, std::max(KnownDuration, LastChunkEnd)); }

    // An M4A whose gap is cut here: the bytes its demuxer reads in place of the file's, so that it
    // applies no edit of its own. Set before the chain is built, never changed after, read by the
    // streaming threads once UneditSet shows it (GStreamer's hand-over of work to its threads is
    // invisible to the thread checker; the flag's release and acquire are not).
    std::vector<Mp4Patch> Unedit;
    std::atomic<bool> UneditSet{false};

    // An MP3 or M4A that notes its encoder delay and padding: only the recording's frames are
    // handed on, and every time the client sees or gives counts from the first of them. Set
    // before the chain first runs, never changed after.
    std::optional<EncoderGap> Gap;
    std::int64_t GapStart = 0; // the priming's length, 100-ns units
    std::int64_t GapKeep = 0;  // the recording's length, 100-ns units
    // A time of the decoded stream as the client counts it.
    std::int64_t Trimmed(std::int64_t t) const {
        return Gap ? std::clamp<std::int64_t>(t - GapStart, 0, GapKeep) : t;
    }

    ~Impl() {
        {
            std::lock_guard lock(DeliveryMutex);
            Delivering = false;
            Gated = false;
        }
        DeliveryWake.notify_all();
        if (Pipeline) {
            gst_element_set_state(Pipeline.get(), GST_STATE_NULL);
            ObjectPtr<GstBus> bus(gst_element_get_bus(Pipeline.get()));
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        }
    }

    // --- GStreamer callbacks -------------------------------------------------------------------

    static void PadAdded(GstElement*, GstPad* pad, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        CapsPtr caps(gst_pad_get_current_caps(pad));
        if (!caps)
            caps.reset(gst_pad_query_caps(pad, nullptr));
        if (!caps || gst_caps_is_empty(caps.get()))
            return;
        const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
        if (!g_str_has_prefix(gst_structure_get_name(s), "audio/"))
            return;
        ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(impl->Convert, "sink"));
        if (gst_pad_is_linked(sinkPad.get()))
            return; // the first audio stream of the file is the one played
        gst_pad_link(pad, sinkPad.get());
    }

    static GstFlowReturn NewSample(GstAppSink* sink, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        SamplePtr sample(gst_app_sink_pull_sample(sink));
        if (!sample)
            return GST_FLOW_OK;
        impl->Deliver(sample.get());
        return GST_FLOW_OK;
    }

    // On the appsink's pad, for flush events (sent by the thread that seeks).
    static GstPadProbeReturn FlushProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            auto* impl = static_cast<Impl*>(self);
            {
                // The chain now starts again from the seek's target: not at the end any more.
                std::lock_guard lock(impl->StateMutex);
                impl->EndReached = false;
                impl->KnownPosition = impl->SeekTarget;
                impl->LastChunkEnd = 0;
            }
            std::lock_guard lock(impl->DeliveryMutex);
            impl->SeekPending = false;
            impl->EndHeldBack = false;
        }
        return GST_PAD_PROBE_OK;
    }

    static GstBusSyncReply BusMessage(GstBus*, GstMessage* message, gpointer self) {
        static_cast<Impl*>(self)->OnBusMessage(message);
        // Nobody pops the bus (no main loop): everything is handled here and dropped. A handler
        // that drops a message owns it and must release it.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // --- Work -----------------------------------------------------------------------------------

    // One decoded buffer as it is handed on: the bytes (mapped from the buffer), their times in the
    // file and the running time of its start (for the timed pieces).
    struct Chunk {
        const std::uint8_t* Data = nullptr;
        std::size_t Size = 0;
        std::int64_t Start = 0;
        std::int64_t End = 0;
        GstClockTime RunningStart = GST_CLOCK_TIME_NONE;
    };

    // Streaming thread: the times of a mapped buffer, cut to the recording when the file notes an
    // encoder gap; false when none of it is the recording.
    bool ChunkOf(GstSample* sample, GstBuffer* buffer, const GstMapInfo& map, Chunk& chunk) const {
        const std::uint32_t align = Fmt.BlockAlign();
        chunk.Data = map.data;
        chunk.Size = map.size;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (!GST_CLOCK_TIME_IS_VALID(pts))
            return true;
        GstClockTime streamTime = pts;
        if (const GstSegment* segment = gst_sample_get_segment(sample)) {
            const guint64 t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
            if (t != GST_CLOCK_TIME_NONE)
                streamTime = t;
            chunk.RunningStart = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
        }
        GstClockTime duration = GST_BUFFER_DURATION(buffer);
        if (!GST_CLOCK_TIME_IS_VALID(duration) && align && Fmt.SampleRate)
            duration = gst_util_uint64_scale(map.size / align, GST_SECOND, Fmt.SampleRate);
        chunk.Start = To100ns(streamTime);
        chunk.End = To100ns(streamTime + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0));
        return !Gap || !align || CutToRecording(streamTime, chunk.Data, chunk.Size, chunk.Start, chunk.End);
    }

    // Streaming thread: how many pieces the chunk is handed on in. The decoder's chunks are long
    // (a WAV file's 40 ms, an MP3 frame's 26 ms) and the sink hands each over at its start time,
    // so downstream would receive its sound in bursts of a whole chunk, which takes that much out
    // of the output's margin against hold-ups. Playing in real time, a chunk is therefore handed
    // on in pieces of at most PieceTime100ns, each at its own time on the pipeline clock (clock is
    // set then); credit-gated or run-ahead delivery is paced by its consumer instead. Into a ring,
    // no piece is longer than an eighth of it, so a chunk always fits beside what is kept ahead.
    std::size_t PieceCount(const Chunk& chunk, bool paced, ObjectPtr<GstClock>& clock) {
        const std::uint32_t align = Fmt.BlockAlign();
        const std::size_t frames = align ? chunk.Size / align : 0;
        std::size_t wanted = 1;
        if (!paced && chunk.End - chunk.Start > PieceTime100ns &&
            GST_CLOCK_TIME_IS_VALID(chunk.RunningStart)) {
            clock.reset(gst_element_get_clock(Sink));
            if (clock)
                wanted =
                    static_cast<std::size_t>((chunk.End - chunk.Start + PieceTime100ns - 1) / PieceTime100ns);
        }
        if (Client.Ring && Client.Ring->Capacity() >= 8)
            wanted = std::max(wanted,
                              (chunk.Size + Client.Ring->Capacity() / 8 - 1) / (Client.Ring->Capacity() / 8));
        return std::max<std::size_t>(std::min(frames, wanted), 1);
    }

    // DeliveryMutex held: whether the decoder may hand on a piece of bytes now, as its pacing
    // regime says. Credit-gated: a credit was counted for the buffer (checked by the caller);
    // running ahead: the backlog is below the limit (or the chain is being held: a pause must not
    // wait for a chunk held back here). Into a ring, the piece must also fit.
    bool MayHandOn(std::size_t bytes) {
        if (AheadLimit > 0 && !Gated && !Holding) {
            const std::size_t backlog = Client.Ring ? Client.Ring->Backlog() : 0;
            if (backlog >= AheadLimit)
                AheadFull = true;
            else if (backlog <= AheadLimit / 4 * 3)
                AheadFull = false;
            if (AheadFull)
                return false;
        }
        return !Client.Ring || Client.Ring->Room() >= bytes;
    }
    bool DeliveryOff() const { return !Delivering || SeekPending; }

    // Streaming thread, DeliveryMutex not held: the piece goes to the client, into its ring (then
    // OnFrames) or to OnChunk. Calling is set meanwhile: Stop(), Seek() and the destructor wait
    // for it to be cleared, so nothing is handed on after they return.
    void HandOn(const std::uint8_t* data, std::size_t bytes, std::int64_t start, std::int64_t end) {
        {
            std::lock_guard state(StateMutex);
            LastChunkEnd = std::max(LastChunkEnd, end);
        }
        if (Client.Ring) {
            Client.Ring->Write(data, bytes, start, end); // MayHandOn saw the room for it
            if (Client.OnFrames)
                Client.OnFrames();
        } else if (Client.OnChunk) {
            Client.OnChunk(data, bytes, start, end);
        }
    }

    void Deliver(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer)
            return;
        {
            std::unique_lock lock(DeliveryMutex);
            DeliveryWake.wait(lock, [&] { return DeliveryOff() || !Gated || Credits > 0; });
            if (DeliveryOff())
                return; // stopped, torn down, or decoded before a seek: the chunk is dropped
            if (Gated)
                --Credits;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        Chunk chunk;
        if (ChunkOf(sample, buffer, map, chunk))
            HandOnPieces(chunk);
        else
            ReturnCredit(); // all priming or padding: nothing of it was handed on
        gst_buffer_unmap(buffer, &map);
    }

    void ReturnCredit() {
        std::lock_guard lock(DeliveryMutex);
        if (Gated)
            ++Credits;
    }

    void HandOnPieces(const Chunk& chunk) {
        const std::uint32_t align = Fmt.BlockAlign();
        const std::size_t frames = align ? chunk.Size / align : 0;
        std::unique_lock lock(DeliveryMutex);
        ObjectPtr<GstClock> clock;
        const std::size_t pieces = PieceCount(chunk, Gated || AheadLimit > 0, clock);
        const auto count = static_cast<std::int64_t>(pieces);
        const std::int64_t length = chunk.End - chunk.Start;
        std::size_t offset = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const auto i = static_cast<std::int64_t>(k);
            const std::int64_t pieceStart = chunk.Start + length * i / count;
            const std::int64_t pieceEnd = chunk.Start + length * (i + 1) / count;
            const std::size_t next = k + 1 == pieces ? chunk.Size : frames * (k + 1) / pieces * align;
            if (k > 0 && clock &&
                !WaitForPiece(lock, clock.get(),
                              chunk.RunningStart + static_cast<GstClockTime>(pieceStart - chunk.Start) * 100))
                return; // stopped or seeking: the rest of the chunk is dropped
            DeliveryWake.wait(lock, [&] { return DeliveryOff() || MayHandOn(next - offset); });
            if (DeliveryOff())
                return;
            Calling = true;
            lock.unlock();
            HandOn(chunk.Data + offset, next - offset, pieceStart, pieceEnd);
            lock.lock();
            Calling = false;
            DeliveryWake.notify_all(); // a stop or a seek may wait for the hand-over
            offset = next;
        }
    }

    // Keeps of a decoded chunk (data, size, starting at streamTime) only the recording's frames,
    // with their times as the client counts them; false when none of it is the recording.
    bool CutToRecording(GstClockTime streamTime, const std::uint8_t*& data, std::size_t& size,
                        std::int64_t& start, std::int64_t& end) const {
        const std::uint32_t align = Fmt.BlockAlign();
        const auto first =
            static_cast<std::int64_t>(gst_util_uint64_scale_round(streamTime, Fmt.SampleRate, GST_SECOND));
        const auto frames = static_cast<std::int64_t>(size / align);
        const auto skip = static_cast<std::int64_t>(Gap->Skip);
        const auto keep = static_cast<std::int64_t>(Gap->Keep);
        const std::int64_t from = std::clamp<std::int64_t>(skip - first, 0, frames);
        const std::int64_t to = std::clamp<std::int64_t>(skip + keep - first, 0, frames);
        if (to <= from)
            return false;
        data += static_cast<std::size_t>(from) * align;
        size = static_cast<std::size_t>(to - from) * align;
        start = FrameTime(first + from - skip);
        end = FrameTime(first + to - skip);
        return true;
    }
    std::int64_t FrameTime(std::int64_t frame) const {
        return static_cast<std::int64_t>(
            gst_util_uint64_scale_round(static_cast<guint64>(frame), 10'000'000, Fmt.SampleRate));
    }

    // The encoder delay and padding of an MP3 whose tag notes them the way iTunes does, or of an
    // M4A whose edit list or item list does, once the chain is prerolled (the tags have reached the
    // sink by then, and the decoded rate is known). Files with a LAME tag are cut by GStreamer's
    // own parser and left alone here.
    void ReadEncoderGap() {
        ObjectPtr<GstPad> pad(gst_element_get_static_pad(Sink, "sink"));
        std::optional<EncoderGap> found;
        for (guint i = 0; !found; ++i) {
            GstEvent* event = gst_pad_get_sticky_event(pad.get(), GST_EVENT_TAG, i);
            if (!event)
                break;
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            const guint comments = tags ? gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT) : 0;
            for (guint k = 0; k < comments && !found; ++k) {
                const gchar* text = nullptr;
                if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, k, &text) && text)
                    found = ItunesEncoderGap(text);
            }
            gst_event_unref(event);
        }
        if (Fmt.SampleRate == 0)
            return;
        if (found && !Mp3WithoutLameTag(File->StablePath()))
            found.reset();
        if (!found && !Unedit.empty())
            if (const auto mp4 = ReadMp4EncoderGap(File->StablePath(), Fmt.SampleRate))
                found = mp4->Gap;
        if (!found)
            return;
        Gap = found;
        GapStart = FrameTime(static_cast<std::int64_t>(found->Skip));
        GapKeep = FrameTime(static_cast<std::int64_t>(found->Keep));
    }

    // Streaming thread (the demuxer's or the type finder's, reading the file): writes Unedit over
    // what it reads.
    static GstPadProbeReturn UneditProbe(GstPad*, GstPadProbeInfo* info, gpointer self) {
        const auto* impl = static_cast<const Impl*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!impl->UneditSet.load(std::memory_order_acquire) || !buffer ||
            !GST_BUFFER_OFFSET_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        const std::uint64_t from = GST_BUFFER_OFFSET(buffer);
        const std::uint64_t to = from + gst_buffer_get_size(buffer);
        for (const Mp4Patch& patch : impl->Unedit) {
            const std::uint64_t start = std::max(from, patch.Offset);
            const std::uint64_t end = std::min(to, patch.Offset + patch.Bytes.size());
            if (start >= end)
                continue;
            buffer = gst_buffer_make_writable(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            gst_buffer_fill(buffer, static_cast<gsize>(start - from),
                            patch.Bytes.data() + (start - patch.Offset), static_cast<gsize>(end - start));
        }
        return GST_PAD_PROBE_OK;
    }

    // Streaming thread, DeliveryMutex held through lock: waits until the pipeline clock reaches
    // runningTime (a running time of the sink). A pause hands the rest on at once, as a whole
    // buffer would have been: the sink cannot change state while its streaming thread waits here.
    // False when delivery has stopped or a seek began meanwhile.
    bool WaitForPiece(std::unique_lock<std::mutex>& lock, GstClock* clock, GstClockTime runningTime) {
        if (Playing) {
            const GstClockTime due = gst_element_get_base_time(Sink) + runningTime;
            const GstClockTime now = gst_clock_get_time(clock);
            if (due > now)
                DeliveryWake.wait_for(lock, std::chrono::nanoseconds(due - now),
                                      [&] { return !Playing || !Delivering || SeekPending; });
        }
        return Delivering && !SeekPending;
    }

    // The end of the file: marked, and the client told (the streaming thread, or the thread of a
    // seek that was refused after the end was held back).
    void TellEnd() {
        {
            std::lock_guard lock(StateMutex);
            EndReached = true;
        }
        if (Client.OnEndOfStream)
            Client.OnEndOfStream();
    }

    void OnBusMessage(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(Pipeline.get())) {
                std::lock_guard lock(StateMutex);
                Prerolled = true;
                StateWake.notify_all();
            }
            break;
        case GST_MESSAGE_DURATION_CHANGED: {
            std::lock_guard lock(StateMutex);
            DurationSettled = false;
            break;
        }
        case GST_MESSAGE_EOS: {
            {
                // Posted on the streaming thread that ran to the end, before the seek's flush
                // (which serialises with that thread) can end SeekPending.
                std::lock_guard lock(DeliveryMutex);
                if (SeekPending) {
                    EndHeldBack = true;
                    break;
                }
            }
            TellEnd();
            break;
        }
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            if (isError)
                gst_message_parse_error(message, &error, &debug);
            else
                gst_message_parse_warning(message, &error, &debug);
            const std::string text = error && error->message ? error->message : "";
            const std::uint32_t code = ErrorCode(error);
            g_clear_error(&error);
            g_free(debug);
            bool report = true;
            if (isError) {
                std::lock_guard lock(StateMutex);
                if (Building) {
                    if (!BuildError) {
                        BuildError.emplace(text, code);
                        BuildErrorFromSource = GST_MESSAGE_SRC(message) == GST_OBJECT(Source);
                    }
                    StateWake.notify_all();
                    report = false;
                }
            }
            if (report) {
                auto& handler = isError ? Client.OnError : Client.OnWarning;
                if (handler)
                    handler(text, code);
            }
            break;
        }
        default:
            break;
        }
    }

    void Build() {
        // Only a regular file is played: the file source opens by name and would block this thread
        // for good on a named pipe. The check itself never blocks, and the source then opens the
        // checked file, whatever the path has become meanwhile. A missing or unreadable file is
        // left to the source, which reports it.
        File.emplace(Path);
        if (File->NotRegular())
            throw ChainError("Can't open file : " + Path + " .",
                             ErrorCode(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ));

        Pipeline.reset(gst_pipeline_new(DebugName.empty() ? nullptr : DebugName.c_str()));
        if (!Pipeline)
            throw ChainError(ChainText::Build, 0);
        gst_object_ref_sink(Pipeline.get());

        Source = MakeElement("filesrc", ChainText::Build);
        GstElement* decode = nullptr;
        GstElement* filter = nullptr;
        try {
            decode = MakeElement("decodebin", ChainText::Build);
            Convert = MakeElement("audioconvert", ChainText::Build);
            filter = MakeElement("capsfilter", ChainText::Build);
            Sink = MakeElement("appsink", ChainText::Build);
        } catch (...) {
            for (GstElement* e : {Source, decode, Convert, filter, Sink})
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            throw;
        }
        gst_bin_add_many(GST_BIN(Pipeline.get()), Source, decode, Convert, filter, Sink, nullptr);

        g_object_set(Source, "location", File->StablePath().c_str(), nullptr);
        CapsPtr caps(gst_caps_from_string(PcmCaps));
        g_object_set(filter, "caps", caps.get(), nullptr);
        g_object_set(Sink, "sync", TRUE, "enable-last-sample", FALSE, nullptr);
        if (!gst_element_link(Source, decode) || !gst_element_link_many(Convert, filter, Sink, nullptr))
            throw ChainError(ChainText::Build, 0);
        g_signal_connect(decode, "pad-added", G_CALLBACK(&Impl::PadAdded), this);

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Impl::NewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(Sink), &callbacks, this, nullptr);
        ObjectPtr<GstPad> sinkPad(gst_element_get_static_pad(Sink, "sink"));
        gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_FLUSH, &Impl::FlushProbe, this, nullptr);

        ObjectPtr<GstBus> bus(gst_element_get_bus(Pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), &Impl::BusMessage, this, nullptr);

        if (auto mp4 = ReadMp4EncoderGap(File->StablePath(), 0)) {
            Unedit = std::move(mp4->Unedit);
            UneditSet.store(true, std::memory_order_release);
            ObjectPtr<GstPad> sourcePad(gst_element_get_static_pad(Source, "src"));
            gst_pad_add_probe(sourcePad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Impl::UneditProbe, this, nullptr);
        }

        // GStreamer hands its streaming threads their work through GLib's thread pool, which shows
        // nothing of that hand-over to the thread checker. What is set up above reaches the bus
        // callback through StateMutex instead, which it takes before it looks at the build state.
        {
            std::lock_guard publish(StateMutex);
            Building = true;
        }
        const GstStateChangeReturn change = gst_element_set_state(Pipeline.get(), GST_STATE_PAUSED);
        {
            std::unique_lock lock(StateMutex);
            if (change != GST_STATE_CHANGE_FAILURE)
                StateWake.wait_for(lock, PrerollTimeout, [&] { return Prerolled || BuildError.has_value(); });
            if (BuildError && BuildErrorFromSource)
                throw ChainError("Can't open file : " + Path + " .", BuildError->second);
            if (!Prerolled || BuildError)
                throw ChainError(ChainText::Connect, 0);
            Building = false;
        }

        ReadFormat();
        ReadEncoderGap();
        ReadHeaderLength();
        if (!DebugName.empty())
            DumpGraph(GST_BIN(Pipeline.get()), DebugName);
        GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
        if (gst_element_query(Pipeline.get(), query)) {
            gboolean seekable = FALSE;
            gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
            CanSeek = seekable;
        }
        gst_query_unref(query);
    }

    // An MP3 without a Xing/Info header (lame writes none at speech bit rates) leaves GStreamer's
    // parser without a length until it has read the whole file: until then the length would be 0,
    // and a track that starts at 0 of 0 looks ended. The frame walk gives it exactly before the
    // first chunk; whatever GStreamer learns later replaces it.
    void ReadHeaderLength() {
        gint64 ns = 0;
        if (Gap || (gst_element_query_duration(Pipeline.get(), GST_FORMAT_TIME, &ns) && ns > 0))
            return;
        if (const std::optional<std::uint64_t> ms = HeaderLengthMs(Path)) {
            std::lock_guard lock(StateMutex);
            KnownDuration = static_cast<std::int64_t>(*ms) * 10'000;
        }
    }

    void ReadFormat() {
        ObjectPtr<GstPad> pad(gst_element_get_static_pad(Sink, "sink"));
        CapsPtr caps(gst_pad_get_current_caps(pad.get()));
        GstAudioInfo info;
        if (!caps || !gst_audio_info_from_caps(&info, caps.get()))
            throw ChainError(ChainText::Connect, 0);
        Fmt.Channels = static_cast<std::uint32_t>(GST_AUDIO_INFO_CHANNELS(&info));
        Fmt.SampleRate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
        Fmt.Bits = static_cast<std::uint32_t>(GST_AUDIO_INFO_WIDTH(&info));
        Fmt.ValidBits = static_cast<std::uint32_t>(GST_AUDIO_INFO_DEPTH(&info));
        Fmt.ChannelMask = WaveMaskFromInfo(info);
    }

    bool SetState(GstState state) {
        const GstStateChangeReturn r = gst_element_set_state(Pipeline.get(), state);
        return r != GST_STATE_CHANGE_FAILURE;
    }
};

std::unique_ptr<DecodeChain> DecodeChain::Open(const std::string& path, Callbacks callbacks,
                                               const std::string& debugName) {
    EnsureInitialized();
    auto impl = std::make_unique<Impl>();
    impl->Client = std::move(callbacks);
    impl->Path = path;
    impl->DebugName = debugName;
    impl->Build();
    return std::unique_ptr<DecodeChain>(new DecodeChain(std::move(impl)));
}

DecodeChain::DecodeChain(std::unique_ptr<Impl> impl) : P(std::move(impl)) {}

DecodeChain::~DecodeChain() = default;

const DecodedFormat& DecodeChain::Format() const {
    return P->Fmt;
}

bool DecodeChain::Run() {
    {
        std::lock_guard lock(P->DeliveryMutex);
        P->Delivering = true;
        P->Holding = false;
    }
    const bool ok = P->SetState(GST_STATE_PLAYING);
    {
        // The sink has its new base time by now: a chunk's remaining pieces are timed on it.
        std::lock_guard lock(P->DeliveryMutex);
        P->Playing = ok;
    }
    P->DeliveryWake.notify_all();
    return ok;
}

bool DecodeChain::Pause() {
    bool byRing = false;
    {
        std::lock_guard lock(P->DeliveryMutex);
        P->Playing = false;
        // Running ahead into a ring, the ring's limit holds the decoder: its consumer takes nothing
        // while paused, so the pipeline need not pause. Pausing it would have to wait for the
        // streaming thread, which can be waiting for room in the ring that the pause keeps full.
        byRing = P->AheadLimit > 0 && !P->Gated && P->Client.Ring;
        P->Holding = !byRing;
    }
    P->DeliveryWake.notify_all();
    return byRing || P->SetState(GST_STATE_PAUSED);
}

void DecodeChain::Stop() {
    {
        // Waits for a hand-over in progress; after it none starts.
        std::unique_lock lock(P->DeliveryMutex);
        P->Delivering = false;
        P->Playing = false;
        P->Holding = true;
        P->DeliveryWake.notify_all();
        P->DeliveryWake.wait(lock, [&] { return !P->Calling; });
    }
    P->DeliveryWake.notify_all();
    P->SetState(GST_STATE_PAUSED);
}

std::int64_t DecodeChain::Position() const {
    std::lock_guard lock(P->StateMutex);
    if (P->EndReached)
        return P->EndOfFile();
    gint64 ns = 0;
    if (gst_element_query_position(P->Pipeline.get(), GST_FORMAT_TIME, &ns) && ns >= 0)
        P->KnownPosition = P->Trimmed(ns / 100);
    return P->KnownPosition;
}

std::int64_t DecodeChain::PlayedPosition() const {
    std::lock_guard lock(P->StateMutex);
    if (P->EndReached)
        return P->EndOfFile();
    return P->LastChunkEnd > 0 ? P->LastChunkEnd : P->KnownPosition;
}

std::int64_t DecodeChain::Duration() const {
    std::lock_guard lock(P->StateMutex);
    // Asking the pipeline walks every element; the answer is kept until the chain announces a
    // new length (a VBR file without a header refines its estimate as it plays).
    gint64 ns = 0;
    if (P->Gap) {
        P->KnownDuration = P->GapKeep; // exact, whatever the pipeline estimates
    } else if (!P->DurationSettled && gst_element_query_duration(P->Pipeline.get(), GST_FORMAT_TIME, &ns) &&
               ns > 0) {
        P->KnownDuration = ns / 100;
        P->DurationSettled = true;
    }
    if (P->EndReached)
        return P->EndOfFile();
    return P->KnownDuration;
}

bool DecodeChain::EndReached() const {
    std::lock_guard lock(P->StateMutex);
    return P->EndReached;
}

bool DecodeChain::Seekable() const {
    return P->CanSeek;
}

bool DecodeChain::Seek(std::int64_t position) {
    if (position < 0)
        position = 0;
    {
        // A chunk waiting for credit must let go, or the flush below would wait for it forever;
        // what the decoder had before the seek is dropped. A running chain may deliver the first
        // chunks of the new place before the seek returns: the flush's end lets those through.
        // That end comes on this thread, inside the seek below, so nothing is handed on from the
        // hand-over awaited here until the client has been told.
        std::unique_lock lock(P->DeliveryMutex);
        P->SeekPending = true;
        P->DeliveryWake.notify_all();
        P->DeliveryWake.wait(lock, [&] { return !P->Calling; });
    }
    if (P->Client.OnSeekBegins)
        P->Client.OnSeekBegins();
    {
        std::lock_guard lock(P->StateMutex);
        P->SeekTarget = position;
    }
    const bool ok =
        gst_element_seek_simple(P->Pipeline.get(), GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                static_cast<gint64>(position + P->GapStart) * 100);
    bool endHeldBack = false;
    {
        // A seek that did not flush as far as the sink (refused, or nothing to flush) ends here.
        std::lock_guard lock(P->DeliveryMutex);
        P->SeekPending = false;
        endHeldBack = std::exchange(P->EndHeldBack, false);
    }
    // No flush reached the sink (a refused seek): the chain stays where the decoder ran to, at its
    // end after all.
    if (endHeldBack)
        P->TellEnd();
    // Wait for the chain to settle at the new place, so positions read afterwards are right.
    gst_element_get_state(P->Pipeline.get(), nullptr, nullptr, StateTimeout);
    return ok;
}

void DecodeChain::SetCreditGated(bool gated) {
    {
        std::lock_guard lock(P->DeliveryMutex);
        P->Gated = gated;
        if (!gated)
            P->Credits = 0;
    }
    P->DeliveryWake.notify_all();
}

void DecodeChain::SetRunAhead(std::size_t limitBytes) {
    {
        std::lock_guard lock(P->DeliveryMutex);
        P->AheadLimit = limitBytes;
        P->AheadFull = false;
    }
    g_object_set(P->Sink, "sync", limitBytes == 0 ? TRUE : FALSE, nullptr);
    P->DeliveryWake.notify_all();
}

void DecodeChain::Consumed() {
    {
        std::lock_guard lock(P->DeliveryMutex);
        const std::size_t backlog = P->Client.Ring ? P->Client.Ring->Backlog() : 0;
        if (P->AheadFull && backlog > P->AheadLimit / 4 * 3)
            return; // the decoder waits on until there is room for a burst
        P->AheadFull = false;
    }
    P->DeliveryWake.notify_all();
}

void DecodeChain::AddCredit() {
    {
        std::lock_guard lock(P->DeliveryMutex);
        if (P->Credits < MaxCredits)
            ++P->Credits;
    }
    P->DeliveryWake.notify_all();
}

} // namespace kelvaton

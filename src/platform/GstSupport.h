#pragma once
// Private to the platform folder: GStreamer start-up and ownership helpers for the chains.
// Nothing outside src/platform includes this header.

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kelvaton::gstsupport {

// Initialises GStreamer once per process; any thread, idempotent.
void EnsureInitialized();
// Where two decoders of a format rank alike, the one the player has always used is preferred
// (mpg123's for MPEG audio, not FFmpeg's). Run by EnsureInitialized; safe to run again.
void PreferOwnDecoders();

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            gst_object_unref(object);
    }
};
template <class T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct CapsUnref {
    void operator()(GstCaps* caps) const {
        if (caps)
            gst_caps_unref(caps);
    }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

struct SampleUnref {
    void operator()(GstSample* sample) const {
        if (sample)
            gst_sample_unref(sample);
    }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

// Makes an element or throws ChainError(text, 0) when the plug-in is missing.
GstElement* MakeElement(const char* factory, const std::string& errorText);

// A GStreamer error as text and code for ChainError: the domain's code (resource, stream, …) is
// kept in the high 16 bits so "not found" of a file and "not found" of a codec stay apart.
std::uint32_t ErrorCode(const GError* error);
// The same for an error of our own in one of GStreamer's domains (GST_RESOURCE_ERROR, …).
std::uint32_t ErrorCode(GQuark domain, int code);

// Writes the bin's graph as NAME.dot (spaces made underscores) when GST_DEBUG_DUMP_DOT_DIR is set.
void DumpGraph(GstBin* bin, const std::string& name);

// Speaker masks: the stream's record counts speakers with bit n = position n of the wave-format
// order (front left, front right, front centre, LFE, back left, …); GStreamer has its own order.
std::uint32_t WaveMaskFromInfo(const GstAudioInfo& info);
// Fills positions[0 .. channels-1] for a wave-format mask; false when the mask does not name
// exactly that many speakers GStreamer knows.
bool PositionsFromWaveMask(std::uint32_t waveMask, unsigned channels, GstAudioChannelPosition* positions);

} // namespace kelvaton::gstsupport

/*
 * Starts GStreamer once per process and gives the chains their shared helpers: element creation
 * that throws, error codes packed into 32 bits, graph dumps, and conversion between wave-format
 * speaker masks and GStreamer channel positions. EnsureInitialized has to come before any element
 * is made, and it also sets the decoder ranks that decodebin goes by. Both mask conversions read
 * one table indexed by mask bit, so the order of its entries is their meaning.
 */
#include "platform/GstSupport.h"

#include "platform/ChainError.h"

#include <array>
#include <bit>
#include <mutex>

namespace kelvaton::gstsupport {

namespace {

// Wave-format speaker bit n -> GStreamer position.
constexpr std::array<GstAudioChannelPosition, 18> WavePositions = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
    GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,
    GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_TOP_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER,
    GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT,
};

// Sets the lowest `channels` bits: 2 gives 0x3, 6 gives 0x3F. Shifting a 32-bit value by 32 or
// more is undefined, hence the separate case.
std::uint32_t AllChannels(unsigned channels) {
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1u;
}

} // namespace

void PreferOwnDecoders() {
    // FFmpeg's MPEG audio decoders rank with mpg123's, and decodebin would take them for their
    // names: MP3s stay with the decoder they were always played with, where it is installed.
    GstElementFactory* mpg123 = gst_element_factory_find("mpg123audiodec");
    // Without mpg123 the FFmpeg decoders keep their rank, or MP3s could be left with no decoder.
    if (!mpg123)
        return;
    gst_object_unref(mpg123);
    for (const char* name : {"avdec_mp1float", "avdec_mp2", "avdec_mp2float", "avdec_mp3", "avdec_mp3float",
                             "avdec_mp3adu", "avdec_mp3adufloat", "avdec_mp3on4", "avdec_mp3on4float"}) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            // Rank NONE hides a factory from autoplugging only; it can still be made by name.
            // Decoders that are not installed are skipped.
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
            gst_object_unref(factory);
        }
    }
}

void EnsureInitialized() {
    static std::once_flag once;
    // Callers arriving during the first run wait for it, so none returns before the ranks are set.
    // gst_init comes first because factory lookups need its registry.
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        PreferOwnDecoders();
    });
}

GstElement* MakeElement(const char* factory, const std::string& errorText) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw ChainError(errorText, 0);
    // The reference is a floating one: the bin the element is added to takes it over.
    return element;
}

std::uint32_t ErrorCode(const GError* error) {
    return error ? ErrorCode(error->domain, error->code) : 0;
}

std::uint32_t ErrorCode(GQuark domain, int code) {
    std::uint32_t high = 0;
    if (domain == GST_CORE_ERROR)
        high = 1;
    else if (domain == GST_LIBRARY_ERROR)
        high = 2;
    else if (domain == GST_RESOURCE_ERROR)
        high = 3;
    else if (domain == GST_STREAM_ERROR)
        high = 4;
    // Code 3 gives 0x00030003 in the resource domain and 0x00040003 in the stream domain. An
    // unlisted domain leaves the high half 0.
    return (high << 16) | (static_cast<std::uint32_t>(code) & 0xFFFFu);
}

void DumpGraph(GstBin* bin, const std::string& name) {
    std::string file = name;
    // The name becomes a file name, where a slash would be taken for a directory.
    for (char& c : file)
        if (c == ' ' || c == '/')
            c = '_';
    GST_DEBUG_BIN_TO_DOT_FILE(bin, GST_DEBUG_GRAPH_SHOW_ALL, file.c_str());
}

std::uint32_t WaveMaskFromInfo(const GstAudioInfo& info) {
    const unsigned channels = static_cast<unsigned>(GST_AUDIO_INFO_CHANNELS(&info));
    if (channels == 1)
        return 1; // a mono stream is the front-left speaker
    if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info))
        return AllChannels(channels);
    std::uint32_t mask = 0;
    for (unsigned c = 0; c < channels; ++c) {
        const GstAudioChannelPosition position = GST_AUDIO_INFO_POSITION(&info, c);
        bool found = false;
        for (std::size_t bit = 0; bit < WavePositions.size(); ++bit) {
            if (WavePositions[bit] == position) {
                mask |= 1u << bit;
                found = true;
                break;
            }
        }
        if (!found) // a speaker the wave format has no bit for: fall back to plain numbering
            return AllChannels(channels);
    }
    // Two channels with the same position set one bit, so the mask would count too few speakers;
    // plain numbering keeps one bit per channel.
    return std::popcount(mask) == static_cast<int>(channels) ? mask : AllChannels(channels);
}

// Walks the bits upwards, so the positions come out in wave-format order whatever GStreamer's
// order is: 0x3 with 2 channels gives front left, front right. On false the array may be partly
// filled.
bool PositionsFromWaveMask(std::uint32_t waveMask, unsigned channels, GstAudioChannelPosition* positions) {
    if (std::popcount(waveMask) != static_cast<int>(channels))
        return false;
    unsigned c = 0;
    for (std::size_t bit = 0; bit < 32; ++bit) {
        if (!(waveMask & (1u << bit)))
            continue;
        if (bit >= WavePositions.size())
            return false;
        positions[c++] = WavePositions[bit];
    }
    return true;
}

} // namespace kelvaton::gstsupport

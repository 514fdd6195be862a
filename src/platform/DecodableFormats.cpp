/*
 * Builds the list of playable file masks by looking up element factories in GStreamer's registry.
 * A table pairs masks with the elements they need, and rows that pass are appended in table order.
 * Only factory names are checked; no element is created and no file is opened.
 */
#include "platform/DecodableFormats.h"

#include "platform/GstSupport.h"

#include <gst/gst.h>

namespace kelvaton {
namespace {

bool Installed(const char* element) {
    GstElementFactory* factory = gst_element_factory_find(element);
    if (!factory)
        return false;
    // The lookup returned a reference of our own, which would leak if not released.
    gst_object_unref(factory);
    return true;
}

// True when, for each group, at least one of its elements is installed.
bool AllOf(const std::vector<std::vector<const char*>>& groups) {
    for (const auto& group : groups) {
        bool any = false;
        for (const char* element : group)
            any = any || Installed(element);
        // An empty group would also end here, while a format with no groups would pass.
        if (!any)
            return false;
    }
    return true;
}

struct Format {
    std::vector<const char*> Masks;
    std::vector<std::vector<const char*>> Needs; // each group: one of these
};

std::vector<std::string> Find() {
    gstsupport::EnsureInitialized();
    // Nothing removes duplicates later, so a mask may stand in one row only. With oggdemux and
    // just opusdec installed, the second row still passes.
    const Format formats[] = {
        {{"*.flac"}, {{"flacparse"}, {"flacdec"}}},
        {{"*.ogg", "*.oga"}, {{"oggdemux"}, {"vorbisdec", "opusdec", "flacdec"}}},
        {{"*.opus"}, {{"oggdemux"}, {"opusdec"}}},
        {{"*.m4a", "*.m4b", "*.mp4"}, {{"qtdemux"}, {"avdec_aac", "faad", "fdkaacdec", "avdec_alac"}}},
        {{"*.aac"}, {{"aacparse"}, {"avdec_aac", "faad", "fdkaacdec"}}},
        {{"*.wv"}, {{"wavpackparse"}, {"wavpackdec"}}},
        {{"*.aif", "*.aiff", "*.aifc"}, {{"aiffparse"}}},
        {{"*.mpc"}, {{"musepackdec", "avdec_musepack7", "avdec_musepack8"}}},
        {{"*.ape"}, {{"avdemux_ape"}, {"avdec_ape"}}},
        {{"*.wma"}, {{"asfdemux", "avdemux_asf"}, {"avdec_wmav2", "avdec_wmav1"}}},
        {{"*.mka"}, {{"matroskademux"}}},
    };
    std::vector<std::string> masks;
    for (const Format& format : formats)
        if (AllOf(format.Needs))
            masks.insert(masks.end(), format.Masks.begin(), format.Masks.end());
    return masks;
}

} // namespace

const std::vector<std::string>& OtherAudioMasks() {
    // Initialised once even when threads race; plugins installed later go unseen until restart.
    static const std::vector<std::string> masks = Find();
    return masks;
}

} // namespace kelvaton

#pragma once
// An M4A (MP4) file's note of its encoder delay and padding, for its first sound track: the edit
// list when it cuts (it starts past the priming or ends before the padding), otherwise iTunes'
// "iTunSMPB" note in the item list (a "----" item of "com.apple.iTunes"), which AAC encoders that
// write no cutting edit list leave as the only record of them.
//
// Any thread; reads the file's boxes with the file opened and closed within the call. Never throws:
// a file that is no MP4, or whose boxes are malformed, gives nullopt.

#include "platform/EncoderGap.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaton {

struct Mp4Gap {
    EncoderGap Gap;            // frames of the decoded stream
    bool FromEditList = false; // the media library applies an edit list itself (see DecodeChain)
};

// sampleRate: the decoded stream's, to which the edit list's times (in the track's own time scale)
// are converted; iTunes' note counts decoded frames already.
std::optional<Mp4Gap> ReadMp4EncoderGap(const std::string& path, std::uint32_t sampleRate);

} // namespace kelvaton

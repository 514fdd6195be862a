#pragma once
// An M4A (MP4) file's note of its encoder delay and padding, for its first sound track: the edit
// list when it cuts (it starts past the priming or ends before the padding, by more than the
// movie clock's rounding), otherwise iTunes' "iTunSMPB" note in the item list (a "----" item of
// "com.apple.iTunes"), which AAC encoders that write no cutting edit list leave as the only record
// of them.
//
// Any thread; reads the file's boxes with the file opened and closed within the call. Never throws:
// a file that is no MP4, or whose boxes are malformed, gives nullopt.

#include "platform/EncoderGap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaton {

// Bytes of the file to be read in place of its own.
struct Mp4Patch {
    std::uint64_t Offset = 0;
    std::string Bytes;
};

struct Mp4Gap {
    EncoderGap Gap;            // frames of the decoded stream
    bool FromEditList = false; // else from iTunes' note
    // What makes the media library's demuxer play the whole track (priming and padding too) with
    // no edit of its own: the movie's and the track's lengths and an empty edit list, written over
    // the file's bytes as the demuxer reads them. The decoding chain then cuts the gap to the frame.
    std::vector<Mp4Patch> Unedit;
};

// sampleRate: the decoded stream's, to which the edit list's times (in the track's own time scale)
// are converted; iTunes' note counts decoded frames already. 0 before the rate is known: the edit
// list's times are then left in the track's time scale (Unedit does not depend on it).
std::optional<Mp4Gap> ReadMp4EncoderGap(const std::string& path, std::uint32_t sampleRate);

} // namespace kelvaton

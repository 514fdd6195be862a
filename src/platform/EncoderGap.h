#pragma once
// An MP3's encoder delay and padding as iTunes notes them, in the "iTunSMPB" comment of its tag:
// " 00000000 PPPPPPPP QQQQQQQQ SSSSSSSSSSSSSSSS …", hexadecimal fields: a zero, the priming frames
// the decoded stream begins with, the padding frames it ends with, and the frames of the recording
// itself. Handing on only frames [Skip, Skip + Keep) of the decoded stream plays the recording
// exactly, so that an album cut into such files joins without a gap.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvaton {

struct EncoderGap {
    std::uint64_t Skip = 0; // priming frames at the start of the decoded stream
    std::uint64_t Keep = 0; // frames of the recording that follow them
};

// From one comment as the media library gives it ("iTunSMPB[eng]= 00000000 …", or without the
// language); nullopt for any other comment, or a value that is malformed or out of reason.
std::optional<EncoderGap> ItunesEncoderGap(std::string_view comment);

} // namespace kelvaton

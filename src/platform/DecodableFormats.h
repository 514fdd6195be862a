#pragma once
// The audio formats beyond MP3 and WAV that the installed GStreamer can decode, as file-name masks
// ("*.flac", ...): a format is offered only when every element its files need is installed.
//
// Threads: any; the answer is worked out once (GStreamer's registry is read on first use) and kept.

#include <string>
#include <vector>

namespace kelvaton {

// In a fixed order, each mask once; empty when GStreamer offers none of them.
const std::vector<std::string>& OtherAudioMasks();

} // namespace kelvaton

// Fuzzes the header reading of the media length layer (WAV, MP3, FLAC, Ogg Vorbis/Opus/FLAC, MP4,
// WavPack, AIFF) with files held in memory, and the same bytes read from a file, which must agree.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTempFile.h"
#include "platform/MediaLength.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvaton::fuzz::ScratchFolder scratch;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto ms = kelvaton::HeaderLengthMs(bytes);
    // No header can claim more than 2^32 frames of 1152 samples at 8000 Hz (MP3, the longest).
    if (ms && *ms > (std::uint64_t{1} << 32) * 1152 * 1000 / 8000)
        std::abort();
    if (kelvaton::HeaderLengthMs(scratch.Write("a", data, size).string()) != ms)
        std::abort();
    return 0;
}

// Fuzzes the WAV and MP3 header reading of the media length layer with files held in memory.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/MediaLength.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto ms = kelvaton::HeaderLengthMs(file);
    // No header can claim more than 2^32 frames of 1152 samples at 8000 Hz.
    if (ms && *ms > (std::uint64_t{1} << 32) * 1152 * 1000 / 8000)
        std::abort();
    return 0;
}

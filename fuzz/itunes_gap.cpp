// Fuzzes the reading of iTunes' note of an MP3's encoder delay and padding (a comment of the file's
// tag, so any bytes a file carries).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/EncoderGap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto gap = kelvaton::ItunesEncoderGap(std::string_view(reinterpret_cast<const char*>(data), size));
    // A priming of a second or more is no encoder's, and a note without a recording is no note.
    if (gap && (gap->Skip > 48000 || gap->Keep == 0))
        std::abort();
    return 0;
}

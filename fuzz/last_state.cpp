// Fuzzes the last-state reader: the record decoder on the input bytes and the file reader on a file
// holding them.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzTempFile.h"
#include "app/LastState.h"
#include "playlist/AtomicFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvaton::fuzz::ScratchFolder scratch;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto file = scratch.Write("Kelvaton.Last", data, size);

    std::optional<kelvaton::LastState> read;
    try {
        read = kelvaton::ReadLastState(file);
    } catch (const kelvaton::FileError&) {
        // Only a file too short for the record may fail.
        if (size >= kelvaton::LastState::Size)
            std::abort();
        return 0;
    }
    if (size < kelvaton::LastState::Size || !read)
        std::abort();

    // The first 60 bytes decide everything; encoding gives them back with the reserved bytes zeroed.
    const auto decoded = kelvaton::DecodeLastState(bytes.substr(0, kelvaton::LastState::Size));
    if (!(*read == decoded))
        std::abort();
    std::string expected = bytes.substr(0, kelvaton::LastState::Size);
    expected.replace(57, 3, 3, '\0');
    if (kelvaton::EncodeLastState(decoded) != expected)
        std::abort();
    if (!(kelvaton::DecodeLastState(kelvaton::EncodeLastState(decoded)) == decoded))
        std::abort();
    return 0;
}

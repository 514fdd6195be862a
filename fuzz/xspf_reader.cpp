// Fuzzes the XSPF reader (libexpat underneath): well-formed or not, the reader either gives absolute
// paths or refuses with its error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playlist/AtomicFile.h"
#include "playlist/ForeignPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = kelvaton::ReadXspf(bytes, "/nonexistent-kelvaton-fuzz/lists");
        for (const std::string& path : entries.Paths)
            if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
                std::abort();
    } catch (const kelvaton::FileError&) {
        // not well-formed: refused with its reason
    }
    return 0;
}

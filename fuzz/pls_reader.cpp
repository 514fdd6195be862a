// Fuzzes the PLS reader.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"

// Reads the input as a playlist lying in a made-up folder and aborts when an entry breaks a rule,
// so the fuzzer keeps that input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = kelvaton::ReadPls(bytes, "/nonexistent-kelvaton-fuzz/lists");
    // One entry at most per line, every path absolute.
    if (entries.Paths.size() + entries.Skipped > kelvaton::TextLines(bytes).size())
        std::abort();
    // A NUL would cut the path short in C file calls.
    for (const std::string& path : entries.Paths)
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            std::abort();
    return 0;
}

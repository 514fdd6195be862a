// Fuzzes the reading of a list's side file of row details: any text gives each row its path's line or
// nothing, and whatever was read is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "playlist/PlaylistDetails.h"

namespace {

std::vector<kelvaton::PlaylistEntry> Rows() {
    std::vector<kelvaton::PlaylistEntry> rows;
    for (const char* path : {"/m/a.mp3", "/m/b.flac", "/m/tab\there.ogg", "/m/line\nbreak.opus",
                             "/m/back\\slash.m4a", "", "\\", "a"}) {
        rows.emplace_back();
        rows.back().Path = path;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<kelvaton::PlaylistEntry> rows = Rows();
    kelvaton::DecodeDetails(text, rows);

    std::vector<kelvaton::PlaylistEntry> again = Rows();
    kelvaton::DecodeDetails(kelvaton::EncodeDetails(rows), again);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!(rows[i].Details == again[i].Details))
            std::abort();
    return 0;
}

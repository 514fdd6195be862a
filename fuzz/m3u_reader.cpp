// Fuzzes the M3U reader in both of its text modes, and checks that the paths it gives come back
// unchanged from an M3U8 file written of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"
#include "playlist/M3uWriter.h"

namespace {

const std::filesystem::path Folder = "/nonexistent-kelvaton-fuzz/lists";

void Check(const kelvaton::ForeignEntries& entries, std::size_t lines) {
    if (entries.Paths.size() + entries.Skipped > lines)
        std::abort();
    for (const std::string& path : entries.Paths)
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = kelvaton::TextLines(bytes).size();
    for (const auto text : {kelvaton::M3uText::Utf8, kelvaton::M3uText::Utf8OrCp1250}) {
        const auto entries = kelvaton::ReadM3u(bytes, Folder, text);
        Check(entries, lines);

        std::vector<kelvaton::PlaylistEntry> rows(entries.Paths.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].Path = entries.Paths[i];
        const auto back = kelvaton::ReadM3u(kelvaton::M3u8Text(rows), Folder, kelvaton::M3uText::Utf8);
        if (back.Paths != entries.Paths || back.Skipped != 0)
            std::abort();
    }
    return 0;
}

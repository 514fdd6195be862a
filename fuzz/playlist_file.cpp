// Fuzzes the playlist file reader (line counting and row reading) on files holding the input bytes,
// and checks that what was read is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzTempFile.h"
#include "playlist/PlaylistFile.h"

namespace {

std::vector<kelvaton::PlaylistEntry> ReadAll(const std::filesystem::path& file) {
    std::vector<kelvaton::PlaylistEntry> rows;
    kelvaton::PlaylistReader reader(file);
    while (!reader.AtEnd())
        rows.push_back(reader.ReadRow());
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvaton::fuzz::ScratchFolder scratch;
    const auto file = scratch.Write("in.lst", data, size);

    const std::size_t lines = kelvaton::CountLines(file);
    const auto rows = ReadAll(file);

    // Every line lands in exactly one row, eight lines to a row; the last row may be short.
    if (rows.size() != (lines + 7) / 8)
        std::abort();
    // Line ends are dropped and nothing else: the fields hold every other byte, none of CR or LF.
    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < size; ++i)
        textBytes += (data[i] != '\r' && data[i] != '\n') ? 1 : 0;
    std::size_t fieldBytes = 0;
    for (const auto& row : rows) {
        for (int f = 0; f < kelvaton::PlaylistEntry::FieldCount; ++f) {
            const std::string& text = row.Field(f);
            if (text.find_first_of("\r\n") != std::string::npos)
                std::abort();
            fieldBytes += text.size();
        }
    }
    if (fieldBytes != textBytes)
        std::abort();

    // Saving what was loaded and loading it again changes nothing.
    const auto copy = scratch.Path() / "copy.lst";
    kelvaton::WriteRows(copy, rows);
    if (kelvaton::CountLines(copy) != 8 * rows.size() || ReadAll(copy) != rows)
        std::abort();
    return 0;
}

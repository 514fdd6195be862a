// Fuzzes the playlist file reader (line counting and row reading) on files holding the input bytes,
// checks that what was read is written back and read again unchanged, and that rows of any bytes
// survive a save and a load.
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
    // Line ends are dropped and nothing else: the fields after Path hold every other byte of their
    // lines, none of CR or LF. (A Path line may be a file:// address, decoded.)
    std::size_t textBytes = 0;
    std::size_t line = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            ++line;
        } else if (line % 8 != 0) {
            ++textBytes;
        }
    }
    std::size_t fieldBytes = 0;
    for (const auto& row : rows) {
        for (int f = 1; f < kelvaton::PlaylistEntry::FieldCount; ++f) {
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

    // Rows holding any bytes at all (fields cut from the input at 0xFF bytes) keep their number and
    // order when saved and loaded; the path comes back whole, and only line breaks inside another
    // field come back as blanks.
    std::vector<kelvaton::PlaylistEntry> any(1);
    int field = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            if (++field == kelvaton::PlaylistEntry::FieldCount) {
                any.emplace_back();
                field = 0;
            }
            continue;
        }
        any.back().Field(field).push_back(static_cast<char>(data[i]));
    }
    kelvaton::WriteRows(copy, any);
    const auto back = ReadAll(copy);
    if (back.size() != any.size())
        std::abort();
    for (std::size_t r = 0; r < any.size(); ++r)
        for (int f = 0; f < kelvaton::PlaylistEntry::FieldCount; ++f) {
            std::string expected = any[r].Field(f);
            for (char& c : expected)
                if (f != 0 && (c == '\r' || c == '\n'))
                    c = ' ';
            if (back[r].Field(f) != expected)
                std::abort();
        }
    return 0;
}

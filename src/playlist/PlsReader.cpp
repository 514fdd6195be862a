/*
 * Reads the text of a PLS playlist and collects the local files it names. ReadPls first gathers
 * the FileN values in a map and only then turns them into paths, so the result follows the numbers
 * N and not the order of the lines. Entries that LocalPathOfEntry gives no path for are counted in
 * Skipped.
 */
#include "playlist/EntryLocation.h"
#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"

#include <charconv>
#include <map>

namespace kelvaton {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// N of a key "FileN" in any letter case; false for any other key.
bool FileNumber(std::string_view key, unsigned long long& n) {
    if (key.size() < 5 || !EqualsIgnoringCase(key.substr(0, 4), "file"))
        return false;
    const std::string_view digits = key.substr(4);
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for n is an error here, so its line is ignored. Leading zeros are
    // accepted: "File007" and "file7" both give 7.
    return error == std::errc() && end == digits.data() + digits.size();
}

} // namespace

ForeignEntries ReadPls(std::string_view bytes, const std::filesystem::path& folder) {
    bool marked = false;
    const std::string_view body = WithoutByteOrderMark(bytes, marked);
    std::map<unsigned long long, std::string_view> files;
    bool inPlaylist = true; // until a section begins: files without a header are read too
    for (const std::string_view raw : TextLines(body)) {
        const std::string_view line = TrimBlanks(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // A header without "]" stops the reading until a [playlist] header follows; "[
            // Playlist ]" counts as one.
            inPlaylist = close != std::string_view::npos &&
                         EqualsIgnoringCase(TrimBlanks(line.substr(1, close - 1)), "playlist");
            continue;
        }
        const std::size_t equals = line.find('=');
        unsigned long long n = 0;
        if (!inPlaylist || equals == std::string_view::npos ||
            !FileNumber(TrimBlanks(line.substr(0, equals)), n))
            continue;
        // A repeated number overwrites the earlier value, even with an empty one, and the loop
        // below drops empty values without counting them as skipped.
        files[n] = TrimBlanks(line.substr(equals + 1));
    }

    ForeignEntries entries;
    for (const auto& [n, entry] : files) {
        if (entry.empty())
            continue;
        if (auto path = LocalPathOfEntry(entry, folder, EntryForm::Path))
            entries.Paths.push_back(std::move(*path));
        else
            ++entries.Skipped;
    }
    return entries;
}

} // namespace kelvaton

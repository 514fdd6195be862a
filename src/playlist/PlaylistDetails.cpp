#include "playlist/PlaylistDetails.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace kelvaton {
namespace {

constexpr std::string_view Header = "kelvaton-details 1";
// A side file larger than this is not ours: what it holds past here is not read.
constexpr std::size_t ReadLimit = std::size_t{256} << 20;

void Escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

std::string Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

bool ParseNumber(std::string_view text, unsigned& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t tab = line.find('\t');
        parts.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return parts;
        line.remove_prefix(tab + 1);
    }
}

// The next line of text, without its LF and a CR before it (a side file saved by a Windows editor):
// a CR of the texts themselves is always written as an escape.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool OfOurs(std::string_view text) {
    return NextLine(text) == Header;
}

// The first bytes of a file, enough for its header line; none where it cannot be read.
std::string ReadStart(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return {};
    try {
        return ReadInputFile(file, Header.size() + 2);
    } catch (const FileError&) {
        return {};
    }
}

} // namespace

std::filesystem::path DetailsFileOf(const std::filesystem::path& list) {
    std::filesystem::path side = list;
    side += ".details";
    return side;
}

std::string EncodeDetails(const std::vector<PlaylistEntry>& rows) {
    std::string out(Header);
    out += '\n';
    for (const PlaylistEntry& row : rows) {
        const RowDetails& d = row.Details;
        if (d.Empty())
            continue;
        Escaped(out, row.Path);
        out += '\t' + std::to_string(d.Track) + '\t' + std::to_string(d.Disc) + '\t' +
               std::to_string(d.Year) + '\t' + (d.HasCover ? '1' : '0') + '\t';
        Escaped(out, d.AlbumArtist);
        out += '\t';
        Escaped(out, d.Genre);
        out += '\n';
    }
    return out;
}

void DecodeDetails(std::string_view text, std::vector<PlaylistEntry>& rows) {
    if (!OfOurs(text))
        return;
    std::unordered_map<std::string, RowDetails> byPath;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        const std::vector<std::string_view> parts = SplitTabs(line);
        if (parts.size() != 7)
            continue; // the header, or a damaged line
        RowDetails d;
        if (!ParseNumber(parts[1], d.Track) || !ParseNumber(parts[2], d.Disc) ||
            !ParseNumber(parts[3], d.Year) || (parts[4] != "0" && parts[4] != "1"))
            continue;
        d.HasCover = parts[4] == "1";
        d.AlbumArtist = Unescaped(parts[5]);
        d.Genre = Unescaped(parts[6]);
        byPath[Unescaped(parts[0])] = std::move(d);
    }
    if (byPath.empty())
        return;
    for (PlaylistEntry& row : rows)
        if (const auto found = byPath.find(row.Path); found != byPath.end())
            row.Details = found->second;
}

void WriteDetails(const std::filesystem::path& list, const std::vector<PlaylistEntry>& rows) {
    if (std::none_of(rows.begin(), rows.end(), [](const PlaylistEntry& r) { return !r.Details.Empty(); })) {
        // The side file of an earlier save of this list would give its rows details they no longer
        // have; one that is not ours stays.
        const std::filesystem::path side = DetailsFileOf(list);
        if (OfOurs(ReadStart(side))) {
            std::error_code ec;
            if (!std::filesystem::remove(side, ec) && ec)
                throw FileError("Cannot write file " + side.string() + ": " + ec.message());
        }
        return;
    }
    WriteFileAtomically(DetailsFileOf(list), EncodeDetails(rows));
}

void ReadDetails(const std::filesystem::path& list, std::vector<PlaylistEntry>& rows) noexcept {
    try {
        std::error_code ec;
        if (!std::filesystem::exists(DetailsFileOf(list), ec))
            return;
        DecodeDetails(ReadInputFile(DetailsFileOf(list), ReadLimit), rows);
    } catch (const std::exception&) {
        // The details only order albums and inform the desktop: a side file that cannot be read
        // leaves them empty, and the list itself has been read.
    }
}

} // namespace kelvaton

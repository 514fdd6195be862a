#include "playlist/PlaylistFile.h"

#include "playlist/EntryLocation.h"
#include "playlist/InputFile.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kelvaton {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, int error) {
    throw FileError(std::string(what) + " " + file.string() + ": " + std::strerror(error));
}

constexpr std::string_view AddressStart = "file://";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The Path line of a row. A file name may hold a CR or LF, which the layout cannot carry: such a path,
// and one that itself begins with "file://" (so that it is not taken for one of these), is written as
// "file://" and the path with "%", CR and LF percent-escaped. Every other path is written as it is.
std::string PathLine(const std::string& path) {
    if (path.find_first_of("\r\n") == std::string::npos && !StartsWith(path, AddressStart))
        return path;
    std::string line(AddressStart);
    for (char c : path) {
        if (c == '%')
            line += "%25";
        else if (c == '\r')
            line += "%0D";
        else if (c == '\n')
            line += "%0A";
        else
            line.push_back(c);
    }
    return line;
}

// The path a Path line stands for: a "file://" line gives the path after it with its percent escapes
// decoded ("%" without two hex digits stays "%"); any other line is the path itself.
std::string PathOfLine(std::string line) {
    if (!StartsWith(line, AddressStart))
        return line;
    return PercentDecoded(std::string_view(line).substr(AddressStart.size()));
}

} // namespace

void WriteRows(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += PathLine(row.Path);
        text += "\r\n";
        for (int f = 1; f < PlaylistEntry::FieldCount; ++f) {
            // A CR or LF inside another field would start a new line and shift every row after it.
            // Written as a blank, only this field differs when the list is read back.
            const std::size_t at = text.size();
            text += row.Field(f);
            for (std::size_t i = at; i < text.size(); ++i)
                if (text[i] == '\r' || text[i] == '\n')
                    text[i] = ' ';
            text += "\r\n";
        }
    }

    WriteFileAtomically(file, text);
}

std::size_t CountLines(const std::filesystem::path& file) {
    const InputFile input = OpenInputFile(file);
    std::FILE* f = input.get();
    std::size_t count = 0;
    bool open = false; // a line has started and not ended yet
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\r') {
            int next = std::getc(f);
            if (next != '\n' && next != EOF)
                std::ungetc(next, f);
            ++count;
            open = false;
        } else if (c == '\n') {
            ++count;
            open = false;
        } else {
            open = true;
        }
    }
    if (std::ferror(f))
        Fail("Cannot read file", file, EIO);
    return count + (open ? 1 : 0);
}

PlaylistReader::PlaylistReader(const std::filesystem::path& file)
    : File(file), Input(OpenInputFile(file)), Stream(Input.get()) {}

PlaylistReader::~PlaylistReader() = default;

bool PlaylistReader::AtEnd() {
    int c = std::getc(Stream);
    if (c == EOF) {
        if (std::ferror(Stream))
            Fail("Cannot read file", File, EIO);
        return true;
    }
    std::ungetc(c, Stream);
    return false;
}

std::string PlaylistReader::ReadLine() {
    std::string line;
    int c;
    while ((c = std::getc(Stream)) != EOF) {
        if (c == '\n')
            return line;
        if (c == '\r') {
            int next = std::getc(Stream);
            if (next != '\n' && next != EOF)
                std::ungetc(next, Stream);
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(Stream))
        Fail("Cannot read file", File, EIO);
    return line;
}

PlaylistEntry PlaylistReader::ReadRow() {
    PlaylistEntry row;
    row.Path = PathOfLine(ReadLine());
    for (int f = 1; f < PlaylistEntry::FieldCount; ++f)
        row.Field(f) = ReadLine();
    return row;
}

} // namespace kelvaton

#include "playlist/PlaylistFile.h"

#include "playlist/InputFile.h"

#include <cerrno>
#include <cstring>

namespace kelvaton {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, int error) {
    throw FileError(std::string(what) + " " + file.string() + ": " + std::strerror(error));
}

} // namespace

void WriteRows(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (int f = 0; f < PlaylistEntry::FieldCount; ++f) {
            // The layout has no escapes: a CR or LF inside a field (a file name may hold one) would
            // start a new line and shift every row after it. Written as a blank, only this field
            // differs when the list is read back.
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
    for (int f = 0; f < PlaylistEntry::FieldCount; ++f)
        row.Field(f) = ReadLine();
    return row;
}

} // namespace kelvaton

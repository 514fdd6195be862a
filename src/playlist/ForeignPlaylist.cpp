/*
 * Reads a whole playlist file into memory, then picks a parser by the file's name and gives it the
 * bytes with the list's absolute folder. Failures to read or parse surface as FileError carrying
 * the path.
 */
#include "playlist/ForeignPlaylist.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kelvaton {
namespace {

std::string ReadWholeFile(const std::filesystem::path& file) {
    const InputFile input = OpenInputFile(file);
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.get())) > 0)
        bytes.append(buffer, got);
    // fread gives 0 both at the end and on an error; without this test a list read halfway would
    // pass as complete.
    if (std::ferror(input.get()))
        throw FileError("Cannot read file " + file.string() + ": " + std::strerror(EIO));
    return bytes;
}

} // namespace

ForeignEntries ReadForeignPlaylist(const std::filesystem::path& file) {
    const std::string bytes = ReadWholeFile(file);
    // Relative entries are relative to the folder the list lies in.
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    try {
        switch (FormatOfName(file)) {
        case PlaylistFormat::M3u:
            return ReadM3u(bytes, folder, M3uText::Utf8OrCp1250);
        case PlaylistFormat::M3u8:
            return ReadM3u(bytes, folder, M3uText::Utf8);
        case PlaylistFormat::Pls:
            return ReadPls(bytes, folder);
        case PlaylistFormat::Xspf:
            return ReadXspf(bytes, folder);
        case PlaylistFormat::Lst:
            // Lst leaves the switch and ends in the std::invalid_argument below.
            break;
        }
    } catch (const FileError& e) {
        // Adds the path to a parser's message; ReadWholeFile runs before the try, so its own
        // errors are not prefixed twice.
        throw FileError("Cannot read file " + file.string() + ": " + e.what());
    }
    throw std::invalid_argument("not a playlist file of another program: " + file.string());
}

} // namespace kelvaton

/*
 * Loads a whole list into memory and passes it, with the list's folder, to the reader its name
 * selects.
 */
#include "playlist/ForeignPlaylist.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <stdexcept>

namespace kelvaton {

ForeignEntries ReadForeignPlaylist(const std::filesystem::path& file) {
    // Read outside the try block: its errors already name the file and must not be wrapped again
    // below.
    const std::string bytes = ReadInputFile(file);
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
            break;
        }
    } catch (const FileError& e) {
        // The readers see only bytes, so the path is added here.
        throw FileError("Cannot read file " + file.string() + ": " + e.what());
    }
    // Lst ends up here, as a caller's mistake and not a file error.
    throw std::invalid_argument("not a playlist file of another program: " + file.string());
}

} // namespace kelvaton

#pragma once
// The playlist text file: eight lines per row (the fields of PlaylistEntry in order), every line
// ended by CR LF, no header, no count, no trailer. Used both for "Save list"/"Load list" files and
// for the last-list file "Kelvaton.List".
//
// Reading follows the player's historical line rules: a line ends at CR LF, LF or a lone CR; a last
// line without an ending still counts; a row's eight lines are read with no end-of-file test
// between them, so a line read past the end is an empty text.

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"
#include "playlist/PlaylistEntry.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvaton {

// Writes every row, replacing the file; a failed write (full disk, no permission) never destroys the
// previous file (see AtomicFile.h). A path holding a CR or LF, or beginning with "file://", is written
// as "file://" and the path with "%", CR and LF percent-escaped, and read back as that path; every
// other path is written as it is. A CR or LF inside another field is written as a blank, so the rows
// stay eight lines each. Throws FileError.
void WriteRows(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows);

// Number of lines of the file, counted as PlaylistReader reads them. Throws FileError.
std::size_t CountLines(const std::filesystem::path& file);

// Reads rows one at a time, so the caller can update a gauge and let the user interface breathe
// between rows.
class PlaylistReader {
public:
    explicit PlaylistReader(const std::filesystem::path& file); // throws FileError
    ~PlaylistReader();
    PlaylistReader(const PlaylistReader&) = delete;
    PlaylistReader& operator=(const PlaylistReader&) = delete;

    // True once every byte of the file has been read.
    bool AtEnd();
    // The next eight lines as one row (Path first, a "file://" line decoded as WriteRows writes it);
    // lines past the end are empty.
    PlaylistEntry ReadRow();

private:
    std::string ReadLine();
    std::filesystem::path File;
    InputFile Input;
    std::FILE* Stream; // Input's
};

} // namespace kelvaton

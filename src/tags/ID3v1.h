#pragma once
// Reader of the 128-byte ID3v1 / ID3v1.1 tag at the end of an audio file. Read only.
//
// One object serves a whole batch of files: every LoadTag starts with Clear, so nothing survives
// from the previous file. Texts are the tag's bytes (its own 8-bit code page), never converted.
// Used by one thread at a time; LoadTag blocks for the file read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tags/ByteSource.h"

namespace kelvaton {

// The 148 names of the extended ID3v1 genre list, by genre index ("Blues" ... "Synthpop").
extern const std::array<std::string_view, 148> ID3v1Genres;

class TID3v1 {
public:
    TID3v1() { Clear(); }

    bool Present;             // the last 128 bytes begin with "TAG"
    std::uint8_t Version;     // 1 = ID3v1.0, 2 = ID3v1.1 (track number present)
    std::string Title;        // at most 30 bytes
    std::string Artist;       // at most 30 bytes
    std::string Album;        // at most 30 bytes
    std::string Year;         // at most 4 bytes
    std::string Comment;      // at most 30 bytes (28 with Version 2)
    std::uint8_t TrackNumber; // only with Version 2
    std::uint8_t GenreIndex;  // the tag's genre byte, not a name

    // Sets every field to its empty value (Present false, Version 1, GenreIndex 255, the rest empty/0).
    void Clear();

    // Clear, then read the tag of the file. True when the file's last 128 bytes could be read, tag or
    // not; false when the file cannot be opened or read or is shorter than 128 bytes.
    bool LoadTag(const std::string& fileName);

    // The same on a file given as a byte source (LoadTag's own work; also for fuzzing and tests).
    bool LoadTag(IByteSource& file);
};

} // namespace kelvaton

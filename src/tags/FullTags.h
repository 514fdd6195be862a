#pragma once
// The tags of every format the player decodes, read with TagLib: ID3v2.2/2.3/2.4 in every text
// encoding, APEv2, Vorbis comments (FLAC, Ogg Vorbis, Opus), MP4 atoms, the ID3v2 chunks of AIFF and
// WAV. They fill what the ID3v1 and Latin ID3v2.3 readers leave empty; those two stay as they are.
//
// Threads: any thread, several at once (each call opens the file on its own). Blocks for the file's
// reads, never for a named pipe: anything but a regular file (a pipe, a folder, a device) gives
// nullopt without being read. Never throws: a file that cannot be read, or whose tags are damaged,
// gives nullopt or what could be read.

#include "tags/ReplayGainText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaton {

struct FullTags {
    // UTF-8 texts, whole (no length cut), line breaks kept as read.
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string AlbumArtist;
    std::string Genre;
    unsigned Track = 0; // 0 where unknown
    unsigned Disc = 0;
    unsigned Year = 0;
    bool HasCover = false; // an embedded picture (the front cover, or any when none says so)
};

// nullopt when the file is of no kind TagLib knows or cannot be opened.
std::optional<FullTags> ReadFullTags(const std::string& path) noexcept;

struct CoverPicture {
    std::string MimeType; // "image/jpeg", "image/png", or empty where the tag does not say
    std::vector<std::uint8_t> Data;
};

// The embedded front cover (or the first picture where none is marked as the front); nullopt when
// there is none or the file cannot be read.
std::optional<CoverPicture> ReadFrontCover(const std::string& path) noexcept;

// The ReplayGain values of the file's tags, whatever kind: ID3v2 TXXX:REPLAYGAIN_* frames (MP3,
// WAV, AIFF), APEv2 items (an MP3's gain tools, WavPack, Musepack), Vorbis comments (FLAC, Ogg), MP4
// freeform atoms (----:com.apple.iTunes:replaygain_*), and an Opus file's R128_TRACK_GAIN and
// R128_ALBUM_GAIN (which win there over REPLAYGAIN_* comments, as Opus players honour them). Names
// in any letter case. Empty when the file has none or cannot be read.
ReplayGainValues ReadReplayGain(const std::string& path) noexcept;

} // namespace kelvaton

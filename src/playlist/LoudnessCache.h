#pragma once
// The program's own record of the loudness it measured, one line per file in a text file of its
// cache folder (the window gives $XDG_CACHE_HOME/kelvaton/loudness): the audio files themselves are
// never written. Each file is keyed by its path, size and modification time, so a file that changed
// is not taken for the one measured.
//
// Line: SIZE TAB MTIME_NS TAB TRACK_GAIN TAB TRACK_PEAK TAB ALBUM_GAIN TAB ALBUM_PEAK TAB PATH, the
// gains in dB ("-6.52"), the peaks linear ("0.988553"), "-" where there is none. Lines that do not
// read so are ignored (a damaged record loses those files, nothing else).
//
// Main thread only (the window's); not thread-safe.

#include "tags/ReplayGainText.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelvaton {

// What says that a file is the one that was measured.
struct FileKey {
    std::string Path;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    bool operator==(const FileKey&) const = default;
};

// The key of the file as it is now; nothing for what is not a regular file that can be looked at.
std::optional<FileKey> KeyOfFile(const std::string& path) noexcept;

class LoudnessCache {
public:
    // Reads the record; a missing or unreadable one is empty.
    explicit LoudnessCache(std::filesystem::path file);

    // The values measured for the file with this key; nothing when it was not measured so.
    std::optional<ReplayGainValues> Find(const FileKey& key) const;
    // The values of the file as it is now (its key read again); empty when not measured.
    ReplayGainValues ValuesOf(const std::string& path) const;
    void Store(const FileKey& key, const ReplayGainValues& values);

    // Writes the record (its folder made when missing), never leaving a damaged one. Throws
    // FileError.
    void Save() const;
    const std::filesystem::path& File() const { return FFile; }
    std::size_t Count() const { return Entries.size(); }

private:
    struct Entry {
        std::uint64_t Size = 0;
        std::int64_t ModifiedNs = 0;
        ReplayGainValues Values;
    };
    std::filesystem::path FFile;
    std::unordered_map<std::string, Entry> Entries; // by path
};

} // namespace kelvaton

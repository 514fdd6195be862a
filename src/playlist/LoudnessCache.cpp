/*
 * Keeps measured loudness values in a map by path and carries them between that map and a
 * tab-separated text file. The constructor fills the map from the file, lookups answer from the
 * map, and Store changes it in memory alone, so nothing reaches the disk until Save rewrites the
 * whole record. Number and ReadNumber are the two directions of one field format, so a change to
 * either needs the other to follow.
 */
#include "playlist/LoudnessCache.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace kelvaton {
namespace {

// NaN and infinity are written as "-", like a missing value, so the record never holds "nan" or
// "inf".
std::string Number(const std::optional<double>& v, const char* format) {
    if (!v || !std::isfinite(*v))
        return "-";
    char text[40];
    std::snprintf(text, sizeof text, format, *v);
    return text;
}

std::optional<double> ReadNumber(std::string_view text, bool peak) {
    if (text == "-")
        return std::nullopt;
    return peak ? ParsePeakText(text) : ParseGainText(text);
}

bool ReadWhole(std::string_view text, std::uint64_t& out) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, below the 64-bit limit of
    // 18,446,744,073,709,551,615, so the sum built below cannot overflow.
    if (text.empty() || text.size() > 19)
        return false;
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

} // namespace

std::optional<FileKey> KeyOfFile(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds become one count: 1,700,000,000 s and 5 ns give
    // 1,700,000,000,000,000,005.
    return FileKey{path, static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

LoudnessCache::LoudnessCache(std::filesystem::path file) : FFile(std::move(file)) {
    std::string text;
    try {
        const InputFile in = OpenInputFile(FFile);
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
            text.append(buffer, n);
    } catch (const std::exception&) {
        return; // nothing measured yet, or a record that cannot be read: measured again when asked
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        // Only the first six tabs split the line. What follows the sixth is the path, which may
        // therefore hold tabs itself; from is left at its start, and an empty path is rejected
        // below.
        while (fields.size() < 6) {
            const std::size_t tab = line.find('\t', from);
            if (tab == std::string_view::npos)
                break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        if (fields.size() != 6 || from >= line.size())
            continue;
        Entry e;
        std::uint64_t modified = 0;
        if (!ReadWhole(fields[0], e.Size) || !ReadWhole(fields[1], modified))
            continue;
        e.ModifiedNs = static_cast<std::int64_t>(modified);
        e.Values = {ReadNumber(fields[2], false), ReadNumber(fields[3], true), ReadNumber(fields[4], false),
                    ReadNumber(fields[5], true)};
        // When a path comes twice, the later line wins.
        Entries[std::string(line.substr(from))] = e;
    }
}

std::optional<ReplayGainValues> LoudnessCache::Find(const FileKey& key) const {
    const auto found = Entries.find(key.Path);
    if (found == Entries.end() || found->second.Size != key.Size ||
        found->second.ModifiedNs != key.ModifiedNs)
        return std::nullopt;
    return found->second.Values;
}

ReplayGainValues LoudnessCache::ValuesOf(const std::string& path) const {
    // Asking the map first spares a stat call for a path that was never measured.
    if (Entries.find(path) == Entries.end())
        return {};
    const std::optional<FileKey> key = KeyOfFile(path);
    if (!key)
        return {};
    return Find(*key).value_or(ReplayGainValues{});
}

void LoudnessCache::Store(const FileKey& key, const ReplayGainValues& values) {
    if (key.Path.find('\n') != std::string::npos)
        return; // a name no line can hold: measured again next time
    Entries[key.Path] = Entry{key.Size, key.ModifiedNs, values};
}

void LoudnessCache::Save() const {
    std::string text;
    for (const auto& [path, e] : Entries) {
        // Rounding happens here: a gain of -6.5234 is stored as "-6.52", so values read back can
        // differ slightly from those in memory. The path must stay last, as the constructor takes
        // the rest of the line for it.
        text += std::to_string(e.Size) + '\t' + std::to_string(e.ModifiedNs) + '\t' +
                Number(e.Values.TrackGain, "%.2f") + '\t' + Number(e.Values.TrackPeak, "%.6f") + '\t' +
                Number(e.Values.AlbumGain, "%.2f") + '\t' + Number(e.Values.AlbumPeak, "%.6f") + '\t' + path +
                '\n';
    }
    std::error_code ec;
    std::filesystem::create_directories(FFile.parent_path(), ec);
    WriteFileAtomically(FFile, text);
}

} // namespace kelvaton

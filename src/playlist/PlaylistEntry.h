#pragma once
// One playlist row: eight texts in a fixed order, which is also the order of the lines of a
// playlist file and of the list view's columns. Texts are UTF-8 byte strings, kept exactly as
// read or built; nothing here interprets them.

#include <array>
#include <string>
#include <utility>

namespace kelvaton {

struct PlaylistEntry {
    std::string Path;       // 0: full path of the audio file
    std::string Number;     // 1: position number, 4 wide
    std::string Artist;     // 2
    std::string Title;      // 3
    std::string Album;      // 4
    std::string Songs;      // 5: Artist + " - " + Title
    std::string Time;       // 6: duration text, or TimePlaceholder until measured
    std::string LoadNumber; // 7: number given when the row was added, never renumbered

    static constexpr int FieldCount = 8;

    // Field by its number 0 ... 7 (the sort key of a column).
    const std::string& Field(int index) const {
        const std::array<const std::string*, FieldCount> f{&Path,  &Number, &Artist, &Title,
                                                           &Album, &Songs,  &Time,   &LoadNumber};
        return *f.at(static_cast<std::size_t>(index));
    }
    std::string& Field(int index) { return const_cast<std::string&>(std::as_const(*this).Field(index)); }

    bool operator==(const PlaylistEntry&) const = default;
};

// Nine blanks: the duration of a row that has not been measured yet.
inline const std::string TimePlaceholder(9, ' ');

// Decimal text of n, preceded by blanks up to a length of 4 (7 -> "   7"; 12345 stays "12345").
inline std::string NumberText(long long n) {
    std::string s = std::to_string(n);
    if (s.size() < 4)
        s.insert(0, 4 - s.size(), ' ');
    return s;
}

} // namespace kelvaton

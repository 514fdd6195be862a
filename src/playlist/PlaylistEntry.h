#pragma once
// One playlist row: eight texts in a fixed order, which is also the order of the lines of a
// playlist file and of the list view's columns. Texts are UTF-8 byte strings, kept exactly as
// read or built; nothing here interprets them.

#include <array>
#include <string>
#include <utility>

namespace kelvaton {

// The eight fields by name, in their fixed order; a field's number is its column in the list view
// and its line within a row of a playlist file.
enum class PlaylistField { Path, Number, Artist, Title, Album, Songs, Time, LoadNumber };

// What a file's full tags tell beyond the row's texts: for sorting by album and for the desktop.
// Not one of the eight texts, so no line of a playlist file: a side file keeps them (PlaylistDetails.h).
struct RowDetails {
    unsigned Track = 0; // 0 where unknown, as for the others
    unsigned Disc = 0;
    unsigned Year = 0;
    std::string AlbumArtist;
    std::string Genre;
    bool HasCover = false; // the file holds a picture
    bool operator==(const RowDetails&) const = default;
    bool Empty() const { return *this == RowDetails{}; }
};

struct PlaylistEntry {
    std::string Path;   // full path of the audio file
    std::string Number; // position number, 4 wide
    std::string Artist;
    std::string Title;
    std::string Album;
    std::string Songs;      // Artist + " - " + Title
    std::string Time;       // duration text, or TimePlaceholder until measured
    std::string LoadNumber; // number given when the row was added, never renumbered
    RowDetails Details;     // travels with the row through sorts and moves

    static constexpr int FieldCount = 8;

    const std::string& Field(PlaylistField field) const {
        const std::array<const std::string*, FieldCount> f{&Path,  &Number, &Artist, &Title,
                                                           &Album, &Songs,  &Time,   &LoadNumber};
        return *f.at(static_cast<std::size_t>(field));
    }
    std::string& Field(PlaylistField field) {
        return const_cast<std::string&>(std::as_const(*this).Field(field));
    }
    // By column number 0 ... 7; std::out_of_range for any other.
    const std::string& Field(int column) const { return Field(static_cast<PlaylistField>(column)); }
    std::string& Field(int column) { return Field(static_cast<PlaylistField>(column)); }

    // Rows are the same row when their eight texts are; the details are compared on their own.
    bool operator==(const PlaylistEntry& other) const {
        return Path == other.Path && Number == other.Number && Artist == other.Artist &&
               Title == other.Title && Album == other.Album && Songs == other.Songs && Time == other.Time &&
               LoadNumber == other.LoadNumber;
    }
};

// The album of a row whose tags name none ("unknown").
inline const std::string UnknownAlbum = "Ismeretlen";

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

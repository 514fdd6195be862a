/*
 * Reads the ID3v1 tag, a fixed block in the last 128 bytes of an audio file, and holds the table
 * of genre names. Loading by file name opens the file and passes it on to the overload for byte
 * sources, which cuts the block into its slots. Both overloads clear the fields first, so one
 * object can serve many files in turn, as RowBuilder does. The return value tells whether the
 * block could be read, and Present whether it was a tag. Texts stay in the bytes of the file;
 * converting them is left to the caller.
 */
#include "tags/ID3v1.h"

namespace kelvaton {

// The position in the table is the genre number of the tag: 0 is "Blues", 17 is "Rock" and 147,
// the last, is "Synthpop". Inserting, removing or sorting names would therefore relabel the genres
// after that place. A genre byte can be as high as 255, so an index must be compared with the
// table's size before it is used here. The size is written out: one name too many does not
// compile, but a missing one would leave an empty name at the end.
const std::array<std::string_view, 148> ID3v1Genres{"Blues",
                                                    "Classic Rock",
                                                    "Country",
                                                    "Dance",
                                                    "Disco",
                                                    "Funk",
                                                    "Grunge",
                                                    "Hip-Hop",
                                                    "Jazz",
                                                    "Metal",
                                                    "New Age",
                                                    "Oldies",
                                                    "Other",
                                                    "Pop",
                                                    "R&B",
                                                    "Rap",
                                                    "Reggae",
                                                    "Rock",
                                                    "Techno",
                                                    "Industrial",
                                                    "Alternative",
                                                    "Ska",
                                                    "Death Metal",
                                                    "Pranks",
                                                    "Soundtrack",
                                                    "Euro-Techno",
                                                    "Ambient",
                                                    "Trip-Hop",
                                                    "Vocal",
                                                    "Jazz+Funk",
                                                    "Fusion",
                                                    "Trance",
                                                    "Classical",
                                                    "Instrumental",
                                                    "Acid",
                                                    "House",
                                                    "Game",
                                                    "Sound Clip",
                                                    "Gospel",
                                                    "Noise",
                                                    "AlternRock",
                                                    "Bass",
                                                    "Soul",
                                                    "Punk",
                                                    "Space",
                                                    "Meditative",
                                                    "Instrumental Pop",
                                                    "Instrumental Rock",
                                                    "Ethnic",
                                                    "Gothic",
                                                    "Darkwave",
                                                    "Techno-Industrial",
                                                    "Electronic",
                                                    "Pop-Folk",
                                                    "Eurodance",
                                                    "Dream",
                                                    "Southern Rock",
                                                    "Comedy",
                                                    "Cult",
                                                    "Gangsta",
                                                    "Top 40",
                                                    "Christian Rap",
                                                    "Pop/Funk",
                                                    "Jungle",
                                                    "Native American",
                                                    "Cabaret",
                                                    "New Wave",
                                                    "Psychadelic",
                                                    "Rave",
                                                    "Showtunes",
                                                    "Trailer",
                                                    "Lo-Fi",
                                                    "Tribal",
                                                    "Acid Punk",
                                                    "Acid Jazz",
                                                    "Polka",
                                                    "Retro",
                                                    "Musical",
                                                    "Rock & Roll",
                                                    "Hard Rock",
                                                    "Folk",
                                                    "Folk-Rock",
                                                    "National Folk",
                                                    "Swing",
                                                    "Fast Fusion",
                                                    "Bebob",
                                                    "Latin",
                                                    "Revival",
                                                    "Celtic",
                                                    "Bluegrass",
                                                    "Avantgarde",
                                                    "Gothic Rock",
                                                    "Progressive Rock",
                                                    "Psychedelic Rock",
                                                    "Symphonic Rock",
                                                    "Slow Rock",
                                                    "Big Band",
                                                    "Chorus",
                                                    "Easy Listening",
                                                    "Acoustic",
                                                    "Humour",
                                                    "Speech",
                                                    "Chanson",
                                                    "Opera",
                                                    "Chamber Music",
                                                    "Sonata",
                                                    "Symphony",
                                                    "Booty Bass",
                                                    "Primus",
                                                    "Porn Groove",
                                                    "Satire",
                                                    "Slow Jam",
                                                    "Club",
                                                    "Tango",
                                                    "Samba",
                                                    "Folklore",
                                                    "Ballad",
                                                    "Power Ballad",
                                                    "Rhythmic Soul",
                                                    "Freestyle",
                                                    "Duet",
                                                    "Punk Rock",
                                                    "Drum Solo",
                                                    "A capella",
                                                    "Euro-House",
                                                    "Dance Hall",
                                                    "Goa",
                                                    "Drum & Bass",
                                                    "Club-House",
                                                    "Hardcore",
                                                    "Terror",
                                                    "Indie",
                                                    "BritPop",
                                                    "Negerpunk",
                                                    "Polsk Punk",
                                                    "Beat",
                                                    "Christian Gangsta Rap",
                                                    "Heavy Metal",
                                                    "Black Metal",
                                                    "Crossover",
                                                    "Contemporary Christian",
                                                    "Christian Rock",
                                                    "Merengue",
                                                    "Salsa",
                                                    "Thrash Metal",
                                                    "Anime",
                                                    "JPop",
                                                    "Synthpop"};

namespace {

// The slots used below fill this length exactly: 3 bytes of mark, three texts of 30, 4 for the
// year, 30 for the comment and 1 for the genre.
constexpr std::size_t TagLength = 128;

// The bytes of a slot up to its last byte above 32: trailing blanks, NULs and control bytes go,
// everything before them (NULs included) stays.
std::string SlotText(const unsigned char* slot, std::size_t length) {
    std::size_t end = length;
    // The bytes are unsigned, so accented letters, which lie above 127, count as text; as signed
    // chars they would be negative and be cut off like blanks. A slot of nothing but blanks or
    // NULs brings end down to 0 and gives an empty string.
    while (end > 0 && slot[end - 1] <= 32)
        --end;
    // The length is passed explicitly because a full slot has no terminating NUL; without it the
    // string would run on into the next slot.
    return std::string(reinterpret_cast<const char*>(slot), end);
}

} // namespace

// Puts every field that LoadTag sets back to its value for "no tag", so nothing of the previous
// file can show up in the next one.
void TID3v1::Clear() {
    Present = false;
    Version = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    TrackNumber = 0;
    // 255 lies outside the genre table, whereas 0 would mean "Blues".
    GenreIndex = 255;
}

bool TID3v1::LoadTag(const std::string& fileName) {
    // Needed here as well as in the other overload: when the file does not open, that one is not
    // reached, and the values of the file before would remain.
    Clear();
    FileByteSource file(fileName);
    if (!file.Open())
        return false;
    return LoadTag(file);
}

// Returns false when the source is shorter than a tag or the read falls short, and true in the
// other cases, even when there is no tag. A caller that wants the texts has to look at Present,
// which stays false on each way out before the mark has been found.
bool TID3v1::LoadTag(IByteSource& file) {
    Clear();
    const std::uint64_t size = file.Size();
    // Must come before the subtraction below: the sizes are unsigned, so a file of 100 bytes would
    // give a huge position instead of a negative one. A file of exactly 128 bytes passes and is
    // read from position 0.
    if (size < TagLength)
        return false;
    std::array<unsigned char, TagLength> tag{};
    // A short read counts as a failure, for example when the file has shrunk since its size was
    // taken. The fields are still cleared at this point, so no half-read tag gets out.
    if (file.ReadAt(size - TagLength, tag.data(), TagLength) != TagLength)
        return false;
    // The mark must be in capitals and at the very start of the block. A file without it was read
    // successfully and just has no tag, hence true.
    if (tag[0] != 'T' || tag[1] != 'A' || tag[2] != 'G')
        return true;

    Present = true;
    // Bytes 125 and 126 are the last two of the 30-byte comment slot. A NUL or a blank at 125
    // followed by a different byte means that the comment ends early and 126 holds a track number:
    // 0 then 7 gives version 2 and track 7. Two NULs or two blanks are plain padding and leave
    // version 1, as does a comment whose text reaches byte 125.
    Version = ((tag[125] == 0 && tag[126] != 0) || (tag[125] == 32 && tag[126] != 32)) ? 2 : 1;
    // Each slot starts where the one before it ends: 3 + 30 = 33, 33 + 30 = 63, 63 + 30 = 93, 93 +
    // 4 = 97. Changing one offset or length means changing those that follow.
    Title = SlotText(&tag[3], 30);
    Artist = SlotText(&tag[33], 30);
    Album = SlotText(&tag[63], 30);
    Year = SlotText(&tag[93], 4);
    if (Version == 1) {
        Comment = SlotText(&tag[97], 30);
    } else {
        // Stops at byte 124, so that neither the separator at 125 nor the track number gets into
        // the text. With 30 bytes, a track number above 32 would survive the trimming as a stray
        // character.
        Comment = SlotText(&tag[97], 28);
        TrackNumber = tag[126];
    }
    // Stored as found, without a check against the table, so values from 148 to 255 have no name
    // there. The byte has the same place in both versions.
    GenreIndex = tag[127];
    return true;
}

} // namespace kelvaton

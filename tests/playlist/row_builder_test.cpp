/*
 * Checks the text of a playlist row against the tags and name of the file it is built from. The
 * fixture encodes one untagged MP3 and keeps its bytes in memory; the table test puts an ID3v2 tag
 * before them and an ID3v1 tag after them as a case asks, writes the result to a fresh folder and
 * compares the row that Build returns. The other tests cover the file name standing in for a
 * missing artist, with WAV files, and a builder used again for several files.
 */
#include "playlist/RowBuilder.h"

#include <fstream>
#include <gtest/gtest.h>

#include "CaseName.h"
#include "tags/AudioFixtures.h"

namespace kelvaton::test {
namespace {

// A short real MP3 without tags, made once; the cases wrap their tags around it.
class RowBuilderFiles : public ::testing::Test {
protected:
    // Runs once per test suite, and RowBuilderTable is a suite of its own: Shared and Audio are
    // filled again for it, so neither suite relies on the other having run.
    static void SetUpTestSuite() {
        Shared = std::make_unique<TempDir>();
        MakeMp3(*Shared / "plain.mp3", 44100, 2, 4410, "-b 64");
        std::ifstream in(*Shared / "plain.mp3", std::ios::binary);
        // The empty braces make the end-of-stream iterator, so this takes the file to its last
        // byte.
        Audio = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    static void TearDownTestSuite() { Shared.reset(); }
    static std::unique_ptr<TempDir> Shared;
    static std::string Audio;
};
std::unique_ptr<TempDir> RowBuilderFiles::Shared;
std::string RowBuilderFiles::Audio;

// The tags to write and the row texts expected from them. Without V1 no ID3v1 block is appended,
// which differs from a block whose fields are empty.
struct RowCase {
    const char* Name;
    std::optional<V1Fields> V1;
    std::string V2Frames; // empty: no ID3v2 tag
    std::string Title, Artist, Album;
};

// Joins the frames without a tag header, which Id3v2Tag adds. An empty text leaves its frame out
// altogether, so V2("", "", "Disc\r1") holds TALB alone.
std::string V2(const std::string& title, const std::string& artist = "", const std::string& album = "") {
    std::string f;
    if (!title.empty())
        f += TextFrame("TIT2", title);
    if (!artist.empty())
        f += TextFrame("TPE1", artist);
    if (!album.empty())
        f += TextFrame("TALB", album);
    return f;
}

// ID3v1 wins field by field, and ID3v2 fills what is blank or starts with a control byte. An ID3v1
// title beginning with "Track" or "Sáv" also gives way, even to nothing: "Track 05" without ID3v2
// leaves the title empty. That test is case-sensitive and spares ID3v2 titles, so "track 7" and an
// ID3v2 "Track 9" stay. CR and LF each become one blank, hence the two blanks in "Two  Lines".
std::vector<RowCase> RowCases() {
    const std::string forty = "0123456789012345678901234567890123456789";
    return {
        {"V1Only", V1Fields{"Title", "Artist", "Album", "", ""}, "", "Title", "Artist", "Album"},
        {"V1BeforeV2", V1Fields{"T1", "A1", "L1", "", ""}, V2("T2", "A2", "L2"), "T1", "A1", "L1"},
        {"V2WhereV1Empty", V1Fields{"", " ", "", "", ""}, V2("T2", "A2", "L2"), "T2", "A2", "L2"},
        {"V2Only", std::nullopt, V2("T2", "A2", "L2"), "T2", "A2", "L2"},
        {"TrackTitleGivesV2", V1Fields{"Track 05", "A", "L", "", ""}, V2("Real title"), "Real title", "A",
         "L"},
        {"TrackWithoutV2IsEmpty", V1Fields{"Track 05", "A", "L", "", ""}, "", "", "A", "L"},
        {"TracksOfMyTearsToo", V1Fields{"Tracks of My Tears", "A", "L", "", ""}, "", "", "A", "L"},
        {"LowerTrackStays", V1Fields{"track 7", "A", "L", "", ""}, V2("Other"), "track 7", "A", "L"},
        {"SavTitleGivesV2", V1Fields{"S\xE1v 3", "A", "L", "", ""}, V2("Dal"), "Dal", "A", "L"},
        {"V2TrackAfterEmptyV1Stays", V1Fields{"", "A", "L", "", ""}, V2("Track 9"), "Track 9", "A", "L"},
        {"LeadingBlanksOfV1Kept", V1Fields{"  Lead", "  Band", "  Disc", "", ""}, "", "  Lead", "  Band",
         "  Disc"},
        {"V2CutTo30", std::nullopt, V2(forty, forty, forty), forty.substr(0, 30), forty.substr(0, 30),
         forty.substr(0, 30)},
        {"ByteOrderMarkIsEmpty", std::nullopt, Frame("TIT2", Bytes({1, 255, 254, 'H', 0})) + V2("", "A"), "",
         "A", "Ismeretlen"},
        {"ControlFirstByteIsEmpty",
         V1Fields{"\x01Junk",
                  "\x1F"
                  "Junk",
                  "\x05"
                  "Junk",
                  "", ""},
         V2("T2", "A2", "L2"), "T2", "A2", "L2"},
        {"Cp1250ToUtf8", V1Fields{"Caf\xE9", "\xC1rv\xEDz", "\xD6r\xF6m", "", ""}, "", "Caf\xC3\xA9",
         "\xC3\x81rv\xC3\xADz", "\xC3\x96r\xC3\xB6m"},
        // Central European letters: \xF5 is \u0151, \xFB is \u0171, \x8A is \u0160, \x80 the euro sign;
        // \x81 is unassigned in the code page.
        {"CentralEuropean", V1Fields{"T\xFBz \x80", "Sz\xF5ke \x8A", "\x81", "", ""}, "",
         "T\xC5\xB1z \xE2\x82\xAC", "Sz\xC5\x91ke \xC5\xA0", "\xEF\xBF\xBD"},
        {"NoAlbumIsIsmeretlen", V1Fields{"T", "A", "   ", "", ""}, "", "T", "A", "Ismeretlen"},
        // A line break would split the row in a saved list: it becomes a blank, the rest stays.
        {"LineBreaksBecomeBlanks", V1Fields{"Two\r\nLines", "A\nB", "", "", ""}, V2("", "", "Disc\r1"),
         "Two  Lines", "A B", "Disc 1"},
    };
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class RowBuilderTable : public RowBuilderFiles, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowBuilderTable, PrecedenceOnTagBytes) {
    const RowCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "file.mp3";
    // The order matters: an ID3v2 tag opens the file and an ID3v1 tag is its last block.
    WriteBytes(path, (c.V2Frames.empty() ? "" : Id3v2Tag(c.V2Frames, 3, 16)) + Audio +
                         (c.V1 ? Id3v1Tag(*c.V1) : ""));
    RowBuilder builder;
    const PlaylistEntry row = builder.Build(path, 12, AddMode::Dir);
    EXPECT_EQ(row.Path, path);
    // Numbers are padded with blanks on the left to four characters.
    EXPECT_EQ(row.Number, "  12");
    EXPECT_EQ(row.LoadNumber, "  12");
    EXPECT_EQ(row.Title, c.Title);
    EXPECT_EQ(row.Artist, c.Artist);
    EXPECT_EQ(row.Album, c.Album);
    EXPECT_EQ(row.Songs, c.Artist + " - " + c.Title);
    // Build leaves the placeholder here although the file holds real audio.
    EXPECT_EQ(row.Time, TimePlaceholder);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBuilderTable, ::testing::ValuesIn(RowCases()), CaseName());

// AddMode::Dir keeps the whole name, AddMode::File drops its last four characters whatever they
// are. Characters are counted, not bytes: "abéé" has four and becomes empty, while "ééé" has three
// and stays, though it takes six bytes.
TEST_F(RowBuilderFiles, FileNameWhereNoArtistByAddMode) {
    TempDir dir;
    struct Case {
        const char* File;
        AddMode Mode;
        const char* Artist;
    };
    const Case cases[] = {
        {"song.wav", AddMode::Dir, "song.wav"},
        {"song.wav", AddMode::File, "song"},
        {"Zo\xC3\xA9.mp3", AddMode::File, "Zo\xC3\xA9"},
        {"ab\xC3\xA9\xC3\xA9", AddMode::File, ""},                               // four characters, six bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9", AddMode::File, "\xC3\xA9\xC3\xA9\xC3\xA9"}, // shorter than four stays
        {"ab", AddMode::File, "ab"},
        {"two\nlines.wav", AddMode::Dir, "two lines.wav"}, // a file name may hold a line break too
        // Names that are no UTF-8 (Windows-1250 bytes: \xF5 is o with a double acute) are read as
        // Windows-1250; UTF-8 parts of the same name stay as they are.
        {"Sz\xF5l\xF5.wav", AddMode::Dir, "Sz\xC5\x91l\xC5\x91.wav"},
        {"Sz\xF5l\xF5.wav", AddMode::File, "Sz\xC5\x91l\xC5\x91"},
        {"\xC3\xA9-\xE9\xFF.wav", AddMode::Dir, "\xC3\xA9-\xC3\xA9\xCB\x99.wav"},
    };
    RowBuilder builder;
    for (const Case& c : cases) {
        const std::string path = dir / c.File;
        // Gets WAV content whatever the name says, so no tag supplies an artist. The file system
        // must accept names with line breaks and bytes that are not UTF-8.
        WriteWav16(path, 8000, 1, 100);
        const PlaylistEntry row = builder.Build(path, 1, c.Mode);
        EXPECT_EQ(row.Artist, c.Artist) << c.File;
        EXPECT_EQ(row.Title, "");
        EXPECT_EQ(row.Songs, std::string(c.Artist) + " - ");
        EXPECT_EQ(row.Album, "Ismeretlen");
    }
}

// The tagged file has to come first: texts left over from it would show in the rows of the bare
// and the missing file.
TEST_F(RowBuilderFiles, ReusedBuilderKeepsNothingFromThePreviousFile) {
    TempDir dir;
    WriteBytes(dir / "tagged.mp3",
               Id3v2Tag(V2("T", "A", "L")) + Audio + Id3v1Tag({"T1", "A1", "L1", "", ""}));
    WriteBytes(dir / "bare.mp3", Audio);
    RowBuilder builder;
    EXPECT_EQ(builder.Build(dir / "tagged.mp3", 6, AddMode::Dir).Songs, "A1 - T1");
    const PlaylistEntry bare = builder.Build(dir / "bare.mp3", 7, AddMode::Dir);
    EXPECT_EQ(bare.Songs, "bare.mp3 - ");
    EXPECT_EQ(bare.Number, "   7");
    // A file that does not exist still gives a row, with its artist taken from the path. The
    // five-digit number is wider than the padding and is kept whole.
    const PlaylistEntry missing = builder.Build(dir / "missing.mp3", 12345, AddMode::File);
    EXPECT_EQ(missing.Artist, "missing");
    EXPECT_EQ(missing.Album, "Ismeretlen");
    EXPECT_EQ(missing.Number, "12345");
}

} // namespace
} // namespace kelvaton::test

/*
 * Table-driven checks of how TID3v1 reads the tag in a file's last 128 bytes. Each V1Case pairs
 * complete file contents with the expected fields; ReadsFieldsFromFile writes them to a temporary
 * folder, loads them and compares field by field. Separate tests cover paths that cannot be read
 * and the genre name table.
 */
#include "tags/ID3v1.h"

#include <gtest/gtest.h>

#include "CaseName.h"
#include "tags/TagBytes.h"

namespace kelvaton::test {
namespace {

struct V1Expect {
    // What LoadTag returns, which is not the same as Present: 1000 bytes without a tag give true
    // with Present false, while a file under 128 bytes gives false for both.
    bool Result = true;
    bool Present = true;
    // 2 when the comment's last byte is a track number, otherwise 1, also in the rows without a
    // tag.
    int Version = 1;
    std::string Title{}, Artist{}, Album{}, Year{}, Comment{};
    int TrackNumber = 0;
    int GenreIndex = 255;
};

struct V1Case {
    // Becomes part of the test's name through CaseName, so it must be unique and hold only
    // letters, digits or underscores.
    const char* Name;
    std::string File;
    V1Expect Expect;
};

// Comment slot whose last two bytes are tag bytes 125 and 126.
std::string CommentWith(const std::string& text, int b125, int b126) {
    // The comment slot starts at byte 3 + 30 + 30 + 30 + 4 = 97, so bringing text to exactly 28
    // bytes puts b125 at 125.
    return Slot(text, 28) + Bytes({b125, b126});
}

std::vector<V1Case> V1Cases() {
    const std::string audio(1000, '\x55');
    std::vector<V1Case> c;
    c.push_back({"ExactlyOneTag",
                 Id3v1Tag({"Song", "Band", "Disc", "1999", "Nice", 17}),
                 {true, true, 1, "Song", "Band", "Disc", "1999", "Nice", 0, 17}});
    c.push_back({"TagAfterAudio",
                 audio + Id3v1Tag({"Song", "", "", "", "", 0}),
                 {true, true, 1, "Song", "", "", "", "", 0, 0}});
    c.push_back({"Only127Bytes", Id3v1Tag({"Song", "", "", "", "", 1}).substr(1), {false, false}});
    c.push_back({"EmptyFile", "", {false, false}});
    c.push_back({"LowerCaseSignature", Id3v1Tag({"Song", "", "", "", "", 1}, "tag"), {true, false}});
    c.push_back({"NoTagAtEnd", audio, {true, false}});
    c.push_back({"TitleTrailingNulsCut", Id3v1Tag({"ABC", "", "", "", ""}), {.Title = "ABC"}});
    c.push_back({"InnerNulKept",
                 Id3v1Tag({Slot(Bytes({'A', 'B', 0, 'C'}), 30, ' '), "", "", "", ""}),
                 {.Title = Bytes({'A', 'B', 0, 'C'})}});
    // Bytes up to 32 are cut at the end only: Title loses all five after Hi, while Artist keeps
    // its leading blanks.
    c.push_back({"TrailingControlBytesCut",
                 Id3v1Tag({"Hi" + Bytes({9, 31, 32, 0, 13}), Slot("  Lead", 30, ' '), "", "", ""}),
                 {.Title = "Hi", .Artist = "  Lead"}});
    // Where char is signed, 0xFF is -1, so trimming that compared plain chars with a blank would
    // cut it.
    c.push_back({"HighBytesKept",
                 Id3v1Tag({"S\xE1v 1", "\xFF", "", "", ""}),
                 {.Title = "S\xE1v 1", .Artist = "\xFF"}});
    c.push_back({"FullSlotsAndYear",
                 Id3v1Tag({std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'L'), "20245", ""}),
                 {.Title = std::string(30, 'T'),
                  .Artist = std::string(30, 'A'),
                  .Album = std::string(30, 'L'),
                  .Year = "2024"}});
    c.push_back({"V11TrackAfterZero",
                 Id3v1Tag({"", "", "", "", CommentWith(std::string(28, 'c'), 0, 7), 3}),
                 {.Version = 2, .Comment = std::string(28, 'c'), .TrackNumber = 7, .GenreIndex = 3}});
    c.push_back({"ZeroZeroIsV10",
                 Id3v1Tag({"", "", "", "", CommentWith("Short", 0, 0)}),
                 {.Version = 1, .Comment = "Short"}});
    // A blank at 125 counts like a zero, so x (code 120) at 126 is read as track 120.
    c.push_back({"BlankThenLetterIsV11",
                 Id3v1Tag({"", "", "", "", CommentWith("Long comment", ' ', 'x')}),
                 {.Version = 2, .Comment = "Long comment", .TrackNumber = 120}});
    c.push_back({"BlankBlankIsV10",
                 Id3v1Tag({"", "", "", "", CommentWith("Pad", ' ', ' ')}),
                 {.Version = 1, .Comment = "Pad"}});
    c.push_back({"FullCommentV10",
                 Id3v1Tag({"", "", "", "", std::string(30, 'm')}),
                 {.Version = 1, .Comment = std::string(30, 'm')}});
    // The q at 125 makes both bytes comment text. The final 9 is then cut as a control byte, while
    // the 26 zeros between ab and q stay.
    c.push_back({"NonZeroBeforeTrackIsV10",
                 Id3v1Tag({"", "", "", "", CommentWith("ab", 'q', 9)}),
                 {.Version = 1, .Comment = Slot("ab", 28) + "q"}});
    return c;
}

class ID3v1Table : public ::testing::TestWithParam<V1Case> {};

TEST_P(ID3v1Table, ReadsFieldsFromFile) {
    const V1Case& c = GetParam();
    TempDir dir;
    const std::string path = dir / "song.mp3";
    WriteBytes(path, c.File);

    TID3v1 tag;
    // Earlier contents must never survive into the next file.
    tag.Title = "stale";
    tag.TrackNumber = 99;
    EXPECT_EQ(tag.LoadTag(path), c.Expect.Result);
    EXPECT_EQ(tag.Present, c.Expect.Present);
    EXPECT_EQ(tag.Version, c.Expect.Version);
    EXPECT_EQ(tag.Title, c.Expect.Title);
    EXPECT_EQ(tag.Artist, c.Expect.Artist);
    EXPECT_EQ(tag.Album, c.Expect.Album);
    EXPECT_EQ(tag.Year, c.Expect.Year);
    EXPECT_EQ(tag.Comment, c.Expect.Comment);
    EXPECT_EQ(tag.TrackNumber, c.Expect.TrackNumber);
    EXPECT_EQ(tag.GenreIndex, c.Expect.GenreIndex);
}

INSTANTIATE_TEST_SUITE_P(Cases, ID3v1Table, ::testing::ValuesIn(V1Cases()), CaseName());

TEST(ID3v1, MissingFileOrFolderIsFalseAndCleared) {
    TempDir dir;
    TID3v1 tag;
    WriteBytes(dir / "a.mp3", Id3v1Tag({"Song", "", "", "", "", 1}));
    ASSERT_TRUE(tag.LoadTag(dir / "a.mp3"));
    ASSERT_TRUE(tag.Present);

    // The same object has just loaded a tag, so these checks show that a failed load clears it.
    EXPECT_FALSE(tag.LoadTag(dir / "missing.mp3"));
    EXPECT_FALSE(tag.Present);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.GenreIndex, 255);

    EXPECT_FALSE(tag.LoadTag(dir.path().string()));
}

TEST(ID3v1, GenreTable) {
    // An ASSERT, because index 147 below would be out of range in a shorter table.
    ASSERT_EQ(ID3v1Genres.size(), 148u);
    EXPECT_EQ(ID3v1Genres[0], "Blues");
    EXPECT_EQ(ID3v1Genres[17], "Rock");
    EXPECT_EQ(ID3v1Genres[79], "Hard Rock");
    EXPECT_EQ(ID3v1Genres[80], "Folk");
    EXPECT_EQ(ID3v1Genres[125], "Dance Hall");
    EXPECT_EQ(ID3v1Genres[147], "Synthpop");
    for (std::string_view name : ID3v1Genres)
        EXPECT_FALSE(name.empty());
}

} // namespace
} // namespace kelvaton::test

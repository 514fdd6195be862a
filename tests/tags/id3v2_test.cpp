/*
 * Builds ID3v2 tags in memory, writes them to disk ahead of filler audio and checks what TID3v2
 * reads back. The rows of V2Cases pair tag bytes with the expected results, and
 * ReadsFieldsFromFile runs once for each row, comparing the return value, the header values and
 * the text fields. Many rows probe the borders: where the walk over the frames stops, and how much
 * of an oversized or cut frame is kept. The tests after the table cover a missing file, a source
 * in memory and the number conversion of TextToInt32.
 */
#include "tags/ID3v2.h"

#include <gtest/gtest.h>

#include "CaseName.h"
#include "tags/TagBytes.h"

namespace kelvaton::test {
namespace {

// Filler after the tag, so that a read running past the tag's end still succeeds and its stray U
// characters show up in a field. Without it such an overrun would hit the end of the file instead.
const std::string Audio(2000, '\x55');

// The defaults describe a version 3 tag that was read successfully and left all text fields empty,
// so a case names only what differs. The cases use designated initializers, which must follow the
// order of declaration; moving a member here can stop them compiling.
struct V2Expect {
    bool Result = true;
    bool Present = true;
    int Version = 3;
    int TagSize = -1; // -1: the size of the tag bytes of the case
    std::string Title{}, Artist{}, Album{};
    int TrackNumber = 0;
    std::string Year{}, Genre{}, Comment{}, Composer{}, Encoder{}, RightsNotice{}, Language{}, Link{};
};

struct V2Case {
    const char* Name;
    std::string Tag; // the tag bytes; the file is Tag + Audio unless Whole is set
    V2Expect Expect;
    bool Whole = false; // the file is exactly Tag
};

// Sizes are worked out by hand in several rows: the tag header takes 10 bytes, a frame header 10
// more, and a text frame adds one encoding byte before its text. TextFrame("TIT2", "One") is
// therefore 10 + 1 + 3 = 14 bytes.
std::vector<V2Case> V2Cases() {
    std::vector<V2Case> c;
    c.push_back(
        {"AllTwelveFrames",
         Id3v2Tag(TextFrame("TIT2", "Title") + TextFrame("TPE1", "Artist") + TextFrame("TALB", "Album") +
                      TextFrame("TRCK", "5") + TextFrame("TYER", "1999") + TextFrame("TCON", "(17)Rock") +
                      Frame("COMM", Bytes({0}) + "eng" + Bytes({0}) + "Nice") + TextFrame("TCOM", "Comp") +
                      TextFrame("TENC", "Enc") + TextFrame("TCOP", "(c)") + TextFrame("TLAN", "hun") +
                      Frame("WXXX", Bytes({0}) + "desc" + Bytes({0}) + "http://x"),
                  3, 20),
         {.Title = "Title",
          .Artist = "Artist",
          .Album = "Album",
          .TrackNumber = 5,
          .Year = "1999",
          .Genre = "Rock",
          .Comment = "Nice",
          .Composer = "Comp",
          .Encoder = "Enc",
          .RightsNotice = "(c)",
          .Language = "hun",
          .Link = "http://x"}});
    // Having no tag is not a failure: the result stays true while Present is false and the version
    // and size are zero.
    c.push_back(
        {"NoSignature", "ID2" + std::string(20, '\0'), {.Present = false, .Version = 0, .TagSize = 0}});
    // For versions 4 and 2 the header still counts, giving Present, Version and TagSize, but the
    // frames are left alone and the title stays empty.
    c.push_back({"Version4NotRead", Id3v2Tag(TextFrame("TIT2", "Title"), 4), {.Version = 4}});
    c.push_back({"Version2NotRead", Id3v2Tag(TextFrame("TIT2", "Title"), 2), {.Version = 2}});
    // The size bytes carry seven bits each, so 0x40 in the third gives 64 * 128 = 8192 bytes, far
    // more than the file holds. The tag is still reported as present, but with size 0 and no
    // fields.
    c.push_back({"TagLargerThanFile",
                 Bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0x40, 0}) + TextFrame("TIT2", "Title"),
                 {.TagSize = 0},
                 true});
    // The last size byte has its top bit set. It counts in full, 0x85 = 133, plus the 10-byte
    // header makes 143; masking it to seven bits would give 5 and cut off the title frame.
    c.push_back(
        {"UnmaskedSizeBytes",
         Bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0x85}) + TextFrame("TIT2", "Hi") + std::string(200, '\0'),
         {.TagSize = 0x85 + 10, .Title = "Hi"}});
    // Nine bytes, one short of a full header. Unlike a missing signature this makes LoadTag return
    // false, even though the bytes start with ID3.
    c.push_back({"ShortHeaderOnly",
                 "ID3" + Bytes({3, 0, 0, 0, 0, 0}),
                 {.Result = false, .Present = false, .Version = 0, .TagSize = 0},
                 true});
    // The text comes back as raw bytes, with the byte order mark and the inner zero kept. Only the
    // last zero goes, trimmed from the end like other control characters.
    c.push_back({"Utf16KeepsBom",
                 Id3v2Tag(Frame("TIT2", Bytes({1, 255, 254, 72, 0, 105, 0}))),
                 {.Title = Bytes({255, 254, 72, 0, 105})}});
    c.push_back({"TrackWithTotal", Id3v2Tag(TextFrame("TRCK", "3/12")), {.TrackNumber = 3}});
    c.push_back({"TrackLeadingZero", Id3v2Tag(TextFrame("TRCK", "07")), {.TrackNumber = 7}});
    c.push_back({"TrackNotANumber", Id3v2Tag(TextFrame("TRCK", "abc")), {.TrackNumber = 0}});
    // Only the low 8 bits of the number survive: 300 - 256 = 44, and in the same way -1 becomes
    // 255 below.
    c.push_back({"TrackLow8Bits", Id3v2Tag(TextFrame("TRCK", "300")), {.TrackNumber = 44}});
    c.push_back({"TrackHexDollar", Id3v2Tag(TextFrame("TRCK", "$1F")), {.TrackNumber = 31}});
    c.push_back({"TrackHex0x", Id3v2Tag(TextFrame("TRCK", "0x10/20")), {.TrackNumber = 16}});
    c.push_back({"TrackNegative", Id3v2Tag(TextFrame("TRCK", "-1")), {.TrackNumber = 255}});
    // The number does not fit in 32 bits, so the conversion yields 0 rather than the low bits of
    // the value.
    c.push_back({"TrackOverflowIsZero", Id3v2Tag(TextFrame("TRCK", "99999999999")), {.TrackNumber = 0}});
    c.push_back({"TrackNulEndsText", Id3v2Tag(TextFrame("TRCK", Bytes({'4', 0, 'z'}))), {.TrackNumber = 4}});
    // The genre is the text after the last closing parenthesis. A bare reference such as (17)
    // leaves nothing and is not turned into a genre name.
    c.push_back({"GenreOnlyReference", Id3v2Tag(TextFrame("TCON", "(17)")), {.Genre = ""}});
    c.push_back({"GenrePlain", Id3v2Tag(TextFrame("TCON", "Rock")), {.Genre = "Rock"}});
    c.push_back({"GenreAfterLastParen", Id3v2Tag(TextFrame("TCON", "(17)(18)Techno")), {.Genre = "Techno"}});
    c.push_back({"CommentWithoutNul",
                 Id3v2Tag(Frame("COMM", Bytes({0}) + "engNice")),
                 {.Comment = ""}}); // the zero fill after the text ends the "description"
    // The first zero is the encoding byte and the second ends an empty description, so the link
    // starts right after them.
    c.push_back(
        {"LinkEmptyDescription", Id3v2Tag(Frame("WXXX", Bytes({0, 0}) + "http://y")), {.Link = "http://y"}});
    c.push_back({"LaterFrameReplaces",
                 Id3v2Tag(TextFrame("TIT2", "One") + TextFrame("TIT2", "Two")),
                 {.Title = "Two"}});
    c.push_back(
        {"CaseSensitiveIds", Id3v2Tag(TextFrame("TIT2", "Ok") + TextFrame("TPEX", "No")), {.Title = "Ok"}});
    c.push_back({"TrimsBlanksAndControls", Id3v2Tag(TextFrame("TPE1", " \t Band \x01")), {.Artist = "Band"}});
    // The title keeps 249 characters, which with the encoding byte makes 250 bytes of the frame.
    // The walk must still advance by the full 1000 bytes of the body, or the artist frame would
    // not be found.
    c.push_back({"LongFrameCutAndSkipped",
                 Id3v2Tag(TextFrame("TIT2", std::string(999, 'x')) + TextFrame("TPE1", "After")),
                 {.Title = std::string(249, 'x'), .Artist = "After"}});
    c.push_back({"HugePictureSkipped",
                 Id3v2Tag(Frame("APIC", std::string(100000, '\xAB')) + TextFrame("TALB", "Cover")),
                 {.Album = "Cover"}});
    // Ten zero bytes where a frame header is due count as the end of the frames, so the artist
    // behind them stays unread.
    c.push_back({"ZeroIdEndsLoop",
                 Id3v2Tag(TextFrame("TIT2", "A") + std::string(10, '\0') + TextFrame("TPE1", "B")),
                 {.Title = "A"}});
    c.push_back({"LowerCaseIdEndsLoop",
                 Id3v2Tag(TextFrame("TIT2", "A") + TextFrame("tPE1", "B") + TextFrame("TALB", "C")),
                 {.Title = "A"}});
    // The frame claims 200 bytes but the file ends after 5, and the artist stays empty. Where
    // audio follows the tag, as in FrameCutAtTagEndKeepsNoAudioBytes, the part inside the tag is
    // kept instead.
    c.push_back({"FrameRunsPastFile",
                 Id3v2Tag(TextFrame("TIT2", "Kept") + Frame("TPE1", "Short", 200)),
                 {.Title = "Kept"},
                 true});
    c.push_back({"ZeroSizeFrame", Id3v2Tag(Frame("TIT2", "") + TextFrame("TPE1", "B")), {.Artist = "B"}});
    // 0xFFFFFFF0 is -16 as a signed 32-bit number, so a careless advance would step backwards. The
    // frame's own text is kept, and the album after it must not be reached.
    c.push_back({"HugeFrameSizeEndsLoop",
                 Id3v2Tag(TextFrame("TIT2", "A") +
                          Frame("TPE1", std::string(1, '\0') + "Big" + std::string(300, '\0'), 0xFFFFFFF0) +
                          TextFrame("TALB", "Never")),
                 {.Title = "A", .Artist = "Big"}});
    // A 40-byte tag whose one frame claims 4 GB: what lies after the tag is audio, not its text.
    c.push_back({"FrameSizeBeyondTagCutAtTagEnd",
                 Id3v2Tag(Frame("TPE1", Bytes({0}) + "Band", 0xFFFFFFFF), 3, 15),
                 {.Artist = "Band"}});
    // Tag already carries bytes that lie behind the tag, so the size is spelled out: tag header
    // 10, frame header 10, body 6. The frame claims 400 bytes; only "Song " belongs to it, and the
    // blank is trimmed.
    c.push_back(
        {"FrameCutAtTagEndKeepsNoAudioBytes",
         Id3v2Tag(Frame("TIT2", Bytes({0}) + "Song ", 400)) + "\xFF\xFB\x90\x64" + std::string(600, 'y'),
         {.TagSize = 10 + 10 + 6, .Title = "Song"}});
    // The tag ends inside a frame header: the frame beyond it is not the tag's.
    c.push_back({"FrameHeaderAcrossTagEndEndsLoop",
                 Id3v2Tag(TextFrame("TIT2", "One") + "TIT2") + Bytes({0, 0, 0, 4, 0, 0, 0}) + "Two" + Audio,
                 {.TagSize = 10 + 14 + 4, .Title = "One"},
                 true});
    return c;
}

class ID3v2Table : public ::testing::TestWithParam<V2Case> {};

TEST_P(ID3v2Table, ReadsFieldsFromFile) {
    const V2Case& c = GetParam();
    TempDir dir;
    const std::string path = dir / "song.mp3";
    WriteBytes(path, c.Whole ? c.Tag : c.Tag + Audio);

    TID3v2 tag;
    // Left-over values from an earlier load: rows that expect an empty title or track 0 pass only
    // if LoadTag clears the fields first.
    tag.Title = "stale";
    tag.TrackNumber = 9;
    EXPECT_EQ(tag.LoadTag(path), c.Expect.Result);
    EXPECT_EQ(tag.Present, c.Expect.Present);
    EXPECT_EQ(tag.Version, c.Expect.Version);
    EXPECT_EQ(tag.TagSize, c.Expect.TagSize < 0 ? static_cast<int>(c.Tag.size()) : c.Expect.TagSize);
    EXPECT_EQ(tag.Title, c.Expect.Title);
    EXPECT_EQ(tag.Artist, c.Expect.Artist);
    EXPECT_EQ(tag.Album, c.Expect.Album);
    EXPECT_EQ(tag.TrackNumber, c.Expect.TrackNumber);
    EXPECT_EQ(tag.Year, c.Expect.Year);
    EXPECT_EQ(tag.Genre, c.Expect.Genre);
    EXPECT_EQ(tag.Comment, c.Expect.Comment);
    EXPECT_EQ(tag.Composer, c.Expect.Composer);
    EXPECT_EQ(tag.Encoder, c.Expect.Encoder);
    EXPECT_EQ(tag.RightsNotice, c.Expect.RightsNotice);
    EXPECT_EQ(tag.Language, c.Expect.Language);
    EXPECT_EQ(tag.Link, c.Expect.Link);
}

INSTANTIATE_TEST_SUITE_P(Cases, ID3v2Table, ::testing::ValuesIn(V2Cases()), CaseName());

// The first load fills the object, and the ASSERT lines make sure of it; otherwise the empty title
// after the failed load would prove nothing.
TEST(ID3v2, MissingFileIsFalseAndCleared) {
    TempDir dir;
    WriteBytes(dir / "a.mp3", Id3v2Tag(TextFrame("TIT2", "Song")) + Audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadTag(dir / "a.mp3"));
    ASSERT_EQ(tag.Title, "Song");
    EXPECT_FALSE(tag.LoadTag(dir / "gone.mp3"));
    EXPECT_FALSE(tag.Present);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.TagSize, 0);
}

TEST(ID3v2, MemorySourceReadsTheSameAsTheFile) {
    const std::string file = Id3v2Tag(TextFrame("TIT2", "Mem") + TextFrame("TRCK", "2")) + Audio;
    MemoryByteSource source(file);
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadTag(source));
    EXPECT_EQ(tag.Title, "Mem");
    EXPECT_EQ(tag.TrackNumber, 2);
}

TEST(ID3v2, TextToInt32) {
    // The whole text must be a number, so "12a" and "1 2" give 0, though leading blanks are
    // allowed and a zero byte ends the text. Decimal values must fit the signed range, while
    // hexadecimal ones may fill all 32 bits: $FFFFFFFF is -1 and $100000000 is 0. The last text is
    // given with its length, 3, because a plain literal would end at its zero byte.
    const std::vector<std::pair<std::string, std::int32_t>> cases{{"0", 0},
                                                                  {"42", 42},
                                                                  {"  42", 42},
                                                                  {"+7", 7},
                                                                  {"-12", -12},
                                                                  {"", 0},
                                                                  {"-", 0},
                                                                  {"x", 0},
                                                                  {"0x", 0},
                                                                  {"$ff", 255},
                                                                  {"X1A", 26},
                                                                  {"0XfF", 255},
                                                                  {"-$10", -16},
                                                                  {"12a", 0},
                                                                  {"1 2", 0},
                                                                  {"2147483647", 2147483647},
                                                                  {"2147483648", 0},
                                                                  {"-2147483648", INT32_MIN},
                                                                  {"$FFFFFFFF", -1},
                                                                  {"$100000000", 0},
                                                                  {std::string("9\0"
                                                                               "9",
                                                                               3),
                                                                   9}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(TextToInt32(text), value) << '"' << text << '"';
}

} // namespace
} // namespace kelvaton::test

// Rows built with the full tags on and off from the same files: the rules of the ID3v1 and Latin
// ID3v2.3 readers hold either way, and the full tags fill only what those leave empty.

#include "playlist/RowBuilder.h"

#include "playlist/Playlist.h"

#include "CaseName.h"
#include "NamedPipe.h"
#include "TaggedPictures.h"
#include "tags/AudioFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvaton::test {
namespace {

// A version 2.4 frame: its size is synch-safe, as the tag's.
std::string V24Frame(const std::string& id, const std::string& content) {
    std::string f = id;
    for (int shift : {21, 14, 7, 0})
        f.push_back(static_cast<char>((content.size() >> shift) & 0x7F));
    return f + std::string(2, '\0') + content;
}

// A UTF-8 text frame of version 2.4 (encoding byte 3).
std::string Utf8Frame(const std::string& id, const std::string& text) {
    return V24Frame(id, "\x03" + text);
}

// A UTF-16 text frame of version 2.3 (encoding byte 1, byte-order mark, little-endian units).
std::string Utf16Frame(const std::string& id, const std::string& text) {
    const TagLib::ByteVector units = Utf8Text(text).data(TagLib::String::UTF16);
    return Frame(id, "\x01" + std::string(units.data(), units.size()));
}

struct Texts3 {
    std::string Title, Artist, Album;
};

struct BothCase {
    const char* Name;
    std::optional<V1Fields> V1;
    std::string V2; // a whole ID3v2 tag, or empty
    Texts3 Off, On;
    RowDetails Details; // with the full tags on; off there are none
};

const std::string FileName = "file.mp3"; // the artist where no tag gives one

std::vector<BothCase> BothCases() {
    const std::string forty(40, 'L');
    const std::string latinFortyTag = Id3v2Tag(TextFrame("TIT2", forty) + TextFrame("TPE1", forty), 3);
    const std::string v24 =
        Id3v2Tag(Utf8Frame("TIT2", "Tïtle ✓") + Utf8Frame("TPE1", "Ärtist") + Utf8Frame("TALB", "Älbum") +
                     Utf8Frame("TRCK", "4/9") + Utf8Frame("TPOS", "2") + Utf8Frame("TDRC", "2001-05-02") +
                     Utf8Frame("TPE2", "Album Ärtist") + Utf8Frame("TCON", "Rock"),
                 4);
    const RowDetails v24Details{4, 2, 2001, "Album Ärtist", "Rock", false};
    return {
        {"V1First", V1Fields{"T1", "A1", "L1"}, v24, {"T1", "A1", "L1"}, {"T1", "A1", "L1"}, v24Details},
        {"OnlyEmptyFieldsFilled",
         V1Fields{"T1", "", ""},
         v24,
         {"T1", FileName, "Ismeretlen"},
         {"T1", "Ärtist", "Älbum"},
         v24Details},
        {"BlankV1ArtistFilled",
         V1Fields{"T1", "   ", "L1"},
         v24,
         {"T1", FileName, "L1"},
         {"T1", "Ärtist", "L1"},
         v24Details},
        {"TrackTitleGivesWayToLatinV23",
         V1Fields{"Track 05", "A", "L"},
         Id3v2Tag(TextFrame("TIT2", "Real title"), 3),
         {"Real title", "A", "L"},
         {"Real title", "A", "L"},
         {}},
        {"TrackTitleGivesWayToUtf8V24",
         V1Fields{"Track 05", "A", "L"},
         v24,
         {"", "A", "L"},
         {"Tïtle ✓", "A", "L"},
         v24Details},
        // The Latin reader's 30 characters are its text: the whole one does not replace them.
        {"LatinV23CutAt30",
         std::nullopt,
         latinFortyTag,
         {forty.substr(0, 30), forty.substr(0, 30), "Ismeretlen"},
         {forty.substr(0, 30), forty.substr(0, 30), "Ismeretlen"},
         {}},
        {"Utf16V23",
         std::nullopt,
         Id3v2Tag(Utf16Frame("TIT2", "Første snø") + Utf16Frame("TPE1", "Åse") + Utf16Frame("TALB", "Ønske") +
                      Utf16Frame("TRCK", "7"),
                  3),
         {"", FileName, "Ismeretlen"},
         {"Første snø", "Åse", "Ønske"},
         {7, 0, 0, "", "", false}},
        // A kilobyte of a full text at most, cut where a character begins (é is 2 bytes, ✓ 3).
        {"FullTextsCutAt1024OnACharacter",
         std::nullopt,
         Id3v2Tag(Utf8Frame("TIT2", std::string(1023, 'x') + "é") +
                      Utf8Frame("TPE1", std::string(1022, 'y') + "✓tail") +
                      Utf8Frame("TALB", std::string(2000, 'z')) +
                      Utf8Frame("TCON", std::string(1024, 'g') + "h"),
                  4),
         {"", FileName, "Ismeretlen"},
         {std::string(1023, 'x'), std::string(1022, 'y'), std::string(1024, 'z')},
         {0, 0, 0, "", std::string(1024, 'g'), false}},
        {"FullTextLineBreaksBecomeBlanks",
         std::nullopt,
         Id3v2Tag(Utf8Frame("TIT2", " Two\r\nLines ") + Utf8Frame("TPE1", "A\nB"), 4),
         {"", FileName, "Ismeretlen"},
         {"Two  Lines", "A B", "Ismeretlen"},
         {}},
        {"NoTags", std::nullopt, "", {"", FileName, "Ismeretlen"}, {"", FileName, "Ismeretlen"}, {}},
    };
}

class RowBuilderBoth : public ::testing::TestWithParam<BothCase> {
protected:
    static void SetUpTestSuite() {
        Shared = std::make_unique<TempDir>();
        MakeMp3(*Shared / "plain.mp3", 44100, 2, 4410, "-b 64");
        Audio = ReadFileBytes(*Shared / "plain.mp3");
    }
    static void TearDownTestSuite() { Shared.reset(); }
    static std::unique_ptr<TempDir> Shared;
    static std::string Audio;
};
std::unique_ptr<TempDir> RowBuilderBoth::Shared;
std::string RowBuilderBoth::Audio;

TEST_P(RowBuilderBoth, FullTagsFillOnlyWhatTheRulesLeaveEmpty) {
    const BothCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / FileName;
    WriteBytes(path, c.V2 + Audio + (c.V1 ? Id3v1Tag(*c.V1) : ""));
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "full tags on" : "full tags off");
        const Texts3& expected = on ? c.On : c.Off;
        RowBuilder builder(on);
        const PlaylistEntry row = builder.Build(path, 3, AddMode::Dir);
        EXPECT_EQ(row.Title, expected.Title);
        EXPECT_EQ(row.Artist, expected.Artist);
        EXPECT_EQ(row.Album, expected.Album);
        EXPECT_EQ(row.Songs, expected.Artist + " - " + expected.Title);
        EXPECT_EQ(row.Details, on ? c.Details : RowDetails{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBuilderBoth, ::testing::ValuesIn(BothCases()), CaseName());

// Other formats have none of the tags the rules read: off they show their file names alone.
TEST(RowBuilderOtherFormats, FlacTagsAndCoverOnlyWithTheFullTagsOn) {
    TempDir dir;
    const std::filesystem::path file = dir / "Ondas.flac";
    MakeAudioFile(file);
    WriteTags(file, {"Ondas", "Mar Azul", "Agua", "3/12", "Vários", "2/2", "2019", "Fado"});
    WritePictures(file, {{FrontCoverType, "image/jpeg", "jpeg bytes"}});

    const PlaylistEntry off = RowBuilder(false).Build(file.string(), 1, AddMode::File);
    EXPECT_EQ(off.Title, "");
    EXPECT_EQ(off.Artist, "Ondas."); // "Add file" drops the last four characters
    EXPECT_EQ(off.Album, "Ismeretlen");
    EXPECT_TRUE(off.Details.Empty());

    const PlaylistEntry on = RowBuilder(true).Build(file.string(), 1, AddMode::File);
    EXPECT_EQ(on.Title, "Ondas");
    EXPECT_EQ(on.Artist, "Mar Azul");
    EXPECT_EQ(on.Album, "Agua");
    EXPECT_EQ(on.Details, (RowDetails{3, 2, 2019, "Vários", "Fado", true}));
}

// "Add dir" lists what is named like a song; a named pipe among the files must not hold it up.
TEST(RowBuilderOtherFormats, AddDirPassesANamedPipeNamedLikeASong) {
    TempDir dir;
    MakeAudioFile(dir / "a.flac");
    WriteTags(dir / "a.flac", {"Ondas", "Mar Azul", "Agua"});
    NamedPipe pipe(dir / "b.flac");
    ASSERT_TRUE(pipe.Made);
    Playlist list;
    list.SetEveryFormatAndTag(true);
    ASSERT_TRUE(list.AddFolder(dir.path().string(), [] {}));
    EXPECT_FALSE(pipe.Blocked());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Row(0).Title, "Ondas");
    EXPECT_EQ(list.Row(1).Artist, "b.flac");
    EXPECT_TRUE(list.Row(1).Details.Empty());
}

} // namespace
} // namespace kelvaton::test

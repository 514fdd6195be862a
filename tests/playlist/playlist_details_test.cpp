// The side file of the rows' details: what is written is read back exactly, whatever bytes the paths
// and texts hold; damage costs the damaged lines only; a file that is not ours is left unread.

#include "playlist/PlaylistDetails.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

// Details default to none, and Bare below depends on that to strip a row. Fields other than the
// path and the details keep their defaults, as the side file's tests compare only details.
PlaylistEntry Row(std::string path, RowDetails details = {}) {
    PlaylistEntry row;
    row.Path = std::move(path);
    row.Details = std::move(details);
    return row;
}

// Copies the paths alone, so details found in these rows later must have come from the decoded
// text or the side file, not from the rows the test began with.
std::vector<PlaylistEntry> Bare(const std::vector<PlaylistEntry>& rows) {
    std::vector<PlaylistEntry> bare;
    for (const PlaylistEntry& row : rows)
        bare.push_back(Row(row.Path));
    return bare;
}

// The size check is an ASSERT, which returns from this helper before the loop could index past the
// shorter list. Details are compared field by field, so a failure names the field, and the trace
// names the row's path. The paths themselves are not compared.
void ExpectSameDetails(const std::vector<PlaylistEntry>& got, const std::vector<PlaylistEntry>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].Path);
        EXPECT_EQ(got[i].Details.Track, expected[i].Details.Track);
        EXPECT_EQ(got[i].Details.Disc, expected[i].Details.Disc);
        EXPECT_EQ(got[i].Details.Year, expected[i].Details.Year);
        EXPECT_EQ(got[i].Details.AlbumArtist, expected[i].Details.AlbumArtist);
        EXPECT_EQ(got[i].Details.Genre, expected[i].Details.Genre);
        EXPECT_EQ(got[i].Details.HasCover, expected[i].Details.HasCover);
    }
}

// Every byte the escapes stand for, in paths and texts, next to what looks like an escape already.
const std::vector<PlaylistEntry> Tricky = {
    Row("/music/a.mp3", {3, 1, 2019, "Various Artists", "Jazz", true}),
    Row("/music/tab\there.flac", {12, 2, 0, "back\\slash", "line\nbreak", false}),
    Row("/music/cr\rlf\r\n.ogg", {0, 0, 1999, "\t", "\\t not a tab", true}),
    Row("/music/ends in a backslash\\", {1, 0, 0, "", "\\", false}),
    Row("/music/\\n\\\\n.opus", {4294967295u, 4294967295u, 4294967295u, "Åse ✓", "", false}),
    Row("/music/no details.wav"),
    Row("/music/cover only.m4a", {0, 0, 0, "", "", true}),
    Row(""),
};

// Tricky has eight rows, two of them without details (the .wav and the empty path), hence the six
// lines after the header. Written raw, the line feed in one genre and the one in the .ogg path
// would make nine line ends instead of seven.
TEST(PlaylistDetails, EncodeThenDecodeGivesEveryRowItsDetails) {
    const std::string text = EncodeDetails(Tricky);
    // One header line and one line per row with details: no text may add a line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 6);
    // Decoding fills in rows that already exist, matching them by path, so the paths must be there
    // before the call.
    std::vector<PlaylistEntry> read = Bare(Tricky);
    DecodeDetails(text, read);
    ExpectSameDetails(read, Tricky);
}

TEST(PlaylistDetails, WrittenBesideTheListAndReadBack) {
    TempDir dir;
    const std::filesystem::path list = dir / "songs.lst";
    WriteDetails(list, Tricky);
    // The side file's name is the list's whole file name with ".details" added, not a replaced
    // extension.
    EXPECT_TRUE(std::filesystem::exists(dir / "songs.lst.details"));
    std::vector<PlaylistEntry> read = Bare(Tricky);
    ReadDetails(list, read);
    ExpectSameDetails(read, Tricky);
}

// A list saved again without details must not keep those of an earlier save: they would be given to
// its rows when it is loaded.
TEST(PlaylistDetails, ListSavedWithoutDetailsLosesTheOldSideFile) {
    TempDir dir;
    const std::filesystem::path list = dir / "songs.lst";
    WriteDetails(list, Tricky);
    // With no details in the rows the side file is removed rather than left with a header alone,
    // which the last check of this test confirms.
    WriteDetails(list, Bare(Tricky));
    std::vector<PlaylistEntry> read = Bare(Tricky);
    ReadDetails(list, read);
    ExpectSameDetails(read, Bare(Tricky));
    EXPECT_FALSE(std::filesystem::exists(dir / "songs.lst.details"));
}

TEST(PlaylistDetails, SideFileThatIsNotOursIsLeftAlone) {
    TempDir dir;
    const std::filesystem::path list = dir / "songs.lst";
    // The first line is not the header, but the second would suit the first row of Tricky. A
    // reader that skipped the header check would give that row details, and a writer that skipped
    // it would remove the file, since the bare rows have nothing to store.
    WriteFileBytes(dir / "songs.lst.details", "notes of mine\n/music/a.mp3\t3\t1\t2019\t1\tA\tG\n");
    WriteDetails(list, Bare(Tricky));
    EXPECT_EQ(ReadFileBytes(dir / "songs.lst.details"), "notes of mine\n/music/a.mp3\t3\t1\t2019\t1\tA\tG\n");
    std::vector<PlaylistEntry> read = Bare(Tricky);
    ReadDetails(list, read);
    EXPECT_TRUE(read[0].Details.Empty());
}

// Name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct DecodeCase {
    const char* Name;
    std::string Text;
    RowDetails A, B; // what the rows "/m/a.mp3" and "/m/b.mp3" get
};

const RowDetails Good{3, 1, 2019, "Album Artist", "Genre", true};

std::vector<DecodeCase> DecodeCases() {
    const std::string header = "kelvaton-details 1\n";
    // Tab-separated fields: path, track, disc, year, cover as 0 or 1, album artist, genre. The
    // cover stands before the texts here but last in RowDetails, so this line decodes to Good.
    const std::string a = "/m/a.mp3\t3\t1\t2019\t1\tAlbum Artist\tGenre\n";
    // In most damage cases the bad line is for b and comes before a's good one: b must get
    // nothing, and a must still be read. "TooLarge" uses 4294967296, one above the largest value
    // that Tricky stores and reads back.
    return {
        {"Good", header + a, Good, {}},
        {"NoFinalLineEnd", header + a.substr(0, a.size() - 1), Good, {}},
        {"WindowsLineEnds",
         "kelvaton-details 1\r\n/m/a.mp3\t3\t1\t2019\t1\tAlbum Artist\tGenre\r\n",
         Good,
         {}},
        {"ForeignHeader", "other-details 1\n" + a, {}, {}},
        {"NoHeader", a, {}, {}},
        {"LaterVersion", "kelvaton-details 2\n" + a, {}, {}},
        {"LongerHeader", "kelvaton-details 12\n" + a, {}, {}},
        {"Empty", "", {}, {}},
        {"HeaderAlone", header, {}, {}},
        {"TooFewFields", header + "/m/b.mp3\t3\t1\t2019\t1\tAlbum Artist\n" + a, Good, {}},
        {"TooManyFields", header + "/m/b.mp3\t3\t1\t2019\t1\tA\tG\tX\n" + a, Good, {}},
        {"NotANumber", header + "/m/b.mp3\tx\t1\t2019\t1\tA\tG\n" + a, Good, {}},
        {"Negative", header + "/m/b.mp3\t-3\t1\t2019\t1\tA\tG\n" + a, Good, {}},
        {"TooLarge", header + "/m/b.mp3\t4294967296\t1\t2019\t1\tA\tG\n" + a, Good, {}},
        {"CoverNotZeroOrOne", header + "/m/b.mp3\t3\t1\t2019\t2\tA\tG\n" + a, Good, {}},
        {"BlankLines", header + "\n\n" + a + "\n", Good, {}},
        {"DamageAfterAGoodLine",
         header + a + std::string("\x00\xFF\t\t", 4) + "\n/m/b.mp3\t1\t0\t0\t0\t\t\n",
         Good,
         {1, 0, 0, "", "", false}},
        {"LaterLineOfAPathWins", header + a + "/m/a.mp3\t9\t0\t0\t0\t\t\n", {9, 0, 0, "", "", false}, {}},
    };
}

class PlaylistDetailsDecode : public ::testing::TestWithParam<DecodeCase> {};

// Each case runs against the same three rows. No case has a line for c, so c must stay without
// details whatever the text holds.
TEST_P(PlaylistDetailsDecode, GivesRowsTheirLinesOnly) {
    const DecodeCase& c = GetParam();
    std::vector<PlaylistEntry> rows = {Row("/m/a.mp3"), Row("/m/b.mp3"), Row("/m/c.mp3")};
    DecodeDetails(c.Text, rows);
    ExpectSameDetails(rows, {Row("/m/a.mp3", c.A), Row("/m/b.mp3", c.B), Row("/m/c.mp3")});
}

// Without this name generator the cases would be numbered, and a failure would not say which text
// was decoded.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistDetailsDecode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace kelvaton::test

// The playlist text file: layout, reading rules and safe replacement.

#include "TempDir.h"
#include "playlist/PlaylistFile.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace kelvaton {
namespace {

PlaylistEntry Entry(const std::string& tag) {
    PlaylistEntry e;
    for (int f = 0; f < PlaylistEntry::FieldCount; ++f)
        e.Field(f) = tag + std::to_string(f);
    return e;
}

std::vector<PlaylistEntry> ReadAll(const std::filesystem::path& file) {
    std::vector<PlaylistEntry> rows;
    PlaylistReader r(file);
    while (!r.AtEnd())
        rows.push_back(r.ReadRow());
    return rows;
}

TEST(PlaylistFile, WritesEightCrLfLinesPerRow) {
    TempDir d;
    PlaylistEntry e = Entry("x");
    e.Number = "   7";
    e.Time = std::string(9, ' ');
    WriteRows(d / "a.lst", {e});
    EXPECT_EQ(ReadFileBytes(d / "a.lst"), "x0\r\n   7\r\nx2\r\nx3\r\nx4\r\nx5\r\n         \r\nx7\r\n");
    EXPECT_EQ(CountLines(d / "a.lst"), 8u);
}

struct ReadCase {
    const char* Name;
    std::string Bytes;
    std::size_t Lines;
    std::size_t Rows;
};

TEST(PlaylistFile, LineRulesAndRowCounts) {
    const ReadCase cases[] = {
        {"empty", "", 0, 0},
        {"one row", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n", 8, 1},
        {"extra empty line starts a row", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n\r\n", 9, 2},
        {"no final line end", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh", 8, 1},
        {"LF only", "a\nb\nc\nd\ne\nf\ng\nh\ni\n", 9, 2},
        {"lone CR", "a\rb\r", 2, 1},
    };
    TempDir d;
    for (const auto& c : cases) {
        WriteFileBytes(d / "f", c.Bytes);
        EXPECT_EQ(CountLines(d / "f"), c.Lines) << c.Name;
        EXPECT_EQ(ReadAll(d / "f").size(), c.Rows) << c.Name;
    }
}

TEST(PlaylistFile, BinaryBytesAndLongLinesComeBackUnchanged) {
    TempDir d;
    PlaylistEntry e = Entry("y");
    e.Path = std::string("a\0b\x01\xff\xfe", 6);
    e.Artist = std::string(100000, 'L');
    WriteRows(d / "b.lst", {e, Entry("z")});
    const auto rows = ReadAll(d / "b.lst");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], e);
    EXPECT_EQ(rows[1], Entry("z"));
}

TEST(PlaylistFile, LineBreakInAFieldDoesNotShiftTheRowsAfterIt) {
    TempDir d;
    PlaylistEntry odd = Entry("odd");
    odd.Path = "/music/two\nlines.mp3";
    odd.Title = "a\r\nb\rc";
    WriteRows(d / "c.lst", {odd, Entry("next")});
    EXPECT_EQ(CountLines(d / "c.lst"), 16u);
    const auto rows = ReadAll(d / "c.lst");
    ASSERT_EQ(rows.size(), 2u);
    PlaylistEntry written = odd;
    written.Path = "/music/two lines.mp3";
    written.Title = "a  b c";
    EXPECT_EQ(rows[0], written);
    EXPECT_EQ(rows[1], Entry("next"));
}

TEST(PlaylistFile, MissingFileOrFolderIsAFileError) {
    TempDir d;
    EXPECT_THROW(PlaylistReader(d / "none"), FileError);
    EXPECT_THROW(CountLines(d / "none"), FileError);
    EXPECT_THROW(PlaylistReader(d.path()), FileError);
    EXPECT_THROW(WriteRows(d / "no-such-folder" / "x.lst", {}), FileError);
}

TEST(PlaylistFile, FailedWriteLeavesThePreviousFileIntact) {
    TempDir d;
    WriteRows(d / "keep.lst", {Entry("old")});
    const std::string before = ReadFileBytes(d / "keep.lst");

    // Let writes beyond 64 KiB fail, as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PlaylistEntry big = Entry("new");
    big.Artist = std::string(200000, 'A');
    EXPECT_THROW(WriteRows(d / "keep.lst", {big}), FileError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadFileBytes(d / "keep.lst"), before);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(d.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

} // namespace
} // namespace kelvaton

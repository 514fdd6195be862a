// The playlist text file: layout, reading rules and safe replacement.

#include "TempDir.h"
#include "playlist/PlaylistFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvaton::test {
namespace {

// Gives each field its own text, the tag and the field's index: Entry("x") holds x0 to x7, with
// the path as x0. A field written or read in the wrong place therefore shows up in a comparison.
PlaylistEntry Entry(const std::string& tag) {
    PlaylistEntry e;
    for (int f = 0; f < PlaylistEntry::FieldCount; ++f)
        e.Field(f) = tag + std::to_string(f);
    return e;
}

// AtEnd is asked before each row, so an empty file gives no rows, while a last row with fewer than
// eight lines still counts as one.
std::vector<PlaylistEntry> ReadAll(const std::filesystem::path& file) {
    std::vector<PlaylistEntry> rows;
    PlaylistReader r(file);
    while (!r.AtEnd())
        rows.push_back(r.ReadRow());
    return rows;
}

// The padded number and the nine blanks of the time must reach the file as they are: neither
// trimmed nor left out, since a missing line would shift the fields after it.
TEST(PlaylistFile, WritesEightCrLfLinesPerRow) {
    TempDir d;
    PlaylistEntry e = Entry("x");
    e.Number = "   7";
    e.Time = std::string(9, ' ');
    WriteRows(d / "a.lst", {e});
    EXPECT_EQ(ReadFileBytes(d / "a.lst"), "x0\r\n   7\r\nx2\r\nx3\r\nx4\r\nx5\r\n         \r\nx7\r\n");
    EXPECT_EQ(CountLines(d / "a.lst"), 8u);
}

// Rows is Lines divided by eight, rounded up: 9 lines make 2 rows, and 2 lines make 1.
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
    // One folder serves all the cases, and each case overwrites the same file, so the case's name
    // in the message is what tells failures apart.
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
    // The length is given because the text holds a zero byte, at which a plain C string would end
    // after "a".
    e.Path = std::string("a\0b\x01\xff\xfe", 6);
    e.Artist = std::string(100000, 'L');
    // The second row shows that reading goes on at the right place after a line of 100000
    // characters.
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
    // Two rows of eight lines each: the breaks inside the fields add none.
    EXPECT_EQ(CountLines(d / "c.lst"), 16u);
    const auto rows = ReadAll(d / "c.lst");
    ASSERT_EQ(rows.size(), 2u);
    PlaylistEntry written = odd;
    // Each CR and each LF becomes one blank, so the CR LF pair leaves two blanks and the lone CR
    // one.
    written.Title = "a  b c";
    EXPECT_EQ(rows[0], written) << "the path comes back whole, other fields get blanks";
    EXPECT_EQ(rows[1], Entry("next"));
}

// A path the line cannot carry goes as a file:// address and comes back as the path; every other path
// is the line as it always was, also one that merely looks like an address.
TEST(PlaylistFile, PathsWithLineBreaksComeBackAndOtherPathsAreWrittenAsTheyAre) {
    struct Case {
        std::string Path;
        std::string Line; // as written
    };
    const Case cases[] = {
        {"/music/two\nlines.mp3", "file:///music/two%0Alines.mp3"},
        {"/music/cr\rhere.wav", "file:///music/cr%0Dhere.wav"},
        {"/music/100%\r\n%0A.mp3", "file:///music/100%25%0D%0A%250A.mp3"},
        {"relative\nname.mp3", "file://relative%0Aname.mp3"},
        {"\n", "file://%0A"},
        {"file:///music/a%41.mp3", "file://file:///music/a%2541.mp3"},
        {"file://", "file://file://"},
        {"/music/100% a.mp3", "/music/100% a.mp3"},
        {"/music/file:///x%0A.mp3", "/music/file:///x%0A.mp3"},
        {"FILE:///music/a%0A.mp3", "FILE:///music/a%0A.mp3"},
        {"file:/music/a%0A.mp3", "file:/music/a%0A.mp3"},
        {" /music/blank ", " /music/blank "},
        {"", ""},
    };
    TempDir d;
    std::vector<PlaylistEntry> rows;
    std::string expected;
    for (const Case& c : cases) {
        PlaylistEntry e = Entry("r");
        e.Path = c.Path;
        rows.push_back(e);
        // The path is the first of the eight lines, and r1 to r7 are the fields that Entry("r")
        // filled in.
        expected += c.Line + "\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\r\nr7\r\n";
    }
    WriteRows(d / "p.lst", rows);
    EXPECT_EQ(ReadFileBytes(d / "p.lst"), expected);
    // The same rows must come back, so the escaping is undone exactly and the paths that only
    // resemble addresses are not decoded.
    EXPECT_EQ(ReadAll(d / "p.lst"), rows);
}

// Escapes that the writer has no need to make, such as "%20", are decoded too, with hex digits in
// either case. A "%" without two hex digits after it stays as text, as in "%zz" and "%4.".
TEST(PlaylistFile, AnAddressLineDecodesEveryPercentEscape) {
    TempDir d;
    WriteFileBytes(d / "q.lst", "file:///music/a%20b%c3%A9%zz%4.mp3\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
    EXPECT_EQ(ReadAll(d / "q.lst").at(0).Path, "/music/a b\xC3\xA9%zz%4.mp3");
}

TEST(PlaylistFile, MissingFileOrFolderIsAFileError) {
    TempDir d;
    EXPECT_THROW(PlaylistReader(d / "none"), FileError);
    EXPECT_THROW(CountLines(d / "none"), FileError);
    // A folder exists but has no lines to read, so it must be refused like a missing file instead
    // of passing for an empty list.
    EXPECT_THROW(PlaylistReader(d.path()), FileError);
    // Even with no rows to write, a missing folder is an error; the save does not create it.
    EXPECT_THROW(WriteRows(d / "no-such-folder" / "x.lst", {}), FileError);
}

TEST(PlaylistFile, FailedWriteLeavesThePreviousFileIntact) {
    TempDir d;
    WriteRows(d / "keep.lst", {Entry("old")});
    const std::string before = ReadFileBytes(d / "keep.lst");

    // Let writes beyond 64 KiB fail, as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that WriteRows can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PlaylistEntry big = Entry("new");
    // 200000 bytes is well over the limit of 65536, so the save cannot finish.
    big.Artist = std::string(200000, 'A');
    EXPECT_THROW(WriteRows(d / "keep.lst", {big}), FileError);
    // Limit and signal action belong to the whole process, so they are put back before the checks
    // and the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(ReadFileBytes(d / "keep.lst"), before);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(d.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Sorted, because a folder is listed in no particular order and the tests compare whole lists or
// pick a name by its index.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save killed half-way leaves its temporary file; the next save of the same file removes it, and
// nothing else that only looks like one.
TEST(PlaylistFile, NextSaveRemovesTheTemporaryFilesOfACrashedOne) {
    TempDir d;
    WriteRows(d / "keep.lst", {Entry("old")});
    const std::string before = ReadFileBytes(d / "keep.lst");

    // The crash: a save whose write is cut off by the file-size limit's signal, left at its default
    // action, which ends the process there and then.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A child inherits ignored signals from its parent, so the default action is set here
        // explicitly; otherwise the write would fail instead of ending the process.
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit small {};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        PlaylistEntry big = Entry("new");
        big.Artist = std::string(100000, 'A');
        try {
            WriteRows(d / "keep.lst", {big});
        } catch (...) {
        }
        // _exit leaves without running destructors or exit handlers, so the child neither unwinds
        // the parent's TempDir nor goes on with the rest of the test.
        _exit(0); // not reached when the signal ends the save
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If the child ended in any other way there may be no leftover, and the checks below would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not cut short";
    const std::vector<std::string> afterCrash = Names(d.path());
    ASSERT_EQ(afterCrash.size(), 2u);
    // "keep.lst" sorts before the longer names that begin with it, so index 1 is the temporary
    // file.
    EXPECT_EQ(afterCrash[1].rfind("keep.lst.tmp-", 0), 0u) << afterCrash[1];
    EXPECT_EQ(ReadFileBytes(d / "keep.lst"), before) << "the crash left the file whole";

    // Beside it, names that only look like leftovers of this file, and a leftover of another file.
    const std::vector<std::string> others{
        "keep.lst.tmp-12345", "keep.lst.tmp-1234567",    "keep.lst.tmp-AbC12_", "other.lst.tmp-AbC123",
        "keep.lst.tmp-",      "keep.lst.tmp-AbC123.bak", "xkeep.lst.tmp-AbC123"};
    // A leftover's name ends in exactly six letters or digits after ".tmp-". These names miss that
    // by one character too few or too many, an underscore, an empty or longer ending, or the name
    // of another list.
    for (const std::string& name : others)
        WriteFileBytes(d / name, "someone else's");
    // Folder and Link01 do have six fitting characters, but they are a folder and a symbolic link,
    // and only regular files may be removed.
    std::filesystem::create_directory(d / "keep.lst.tmp-Folder");
    std::filesystem::create_symlink(d / "keep.lst", d / "keep.lst.tmp-Link01");
    // This one fits in name and kind, so it must go along with the leftover of the child's save.
    WriteFileBytes(d / "keep.lst.tmp-Zz9Yx8", "another crash");

    WriteRows(d / "keep.lst", {Entry("next")});
    EXPECT_EQ(ReadAll(d / "keep.lst").at(0).Path, "next0");
    // The two files missing from this list, the child's leftover and the one ending in Zz9Yx8, are
    // those the save must have removed.
    std::vector<std::string> expected = others;
    expected.push_back("keep.lst");
    expected.push_back("keep.lst.tmp-Folder");
    expected.push_back("keep.lst.tmp-Link01");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(d.path()), expected);
}

// Saving through what the user made of the file: a symbolic link is written through to the file it
// names, which keeps its mode; the temporary file lies beside that file, and nothing is left over.
TEST(PlaylistFile, SavingWritesThroughLinksAndKeepsTheMode) {
    struct Case {
        const char* Name;
        // Makes the files in d; returns the name saved to, and sets where the rows must land and the
        // mode they must have there.
        std::function<std::filesystem::path(const TempDir& d, std::filesystem::path& lands, mode_t& mode)>
            Make;
    };
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the usual mode is 0644.
    const mode_t usual = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }();
    // Makes a file with old content for the save to replace. chmod sets the mode exactly, whereas
    // a mode given at creation would be cut by the mask.
    const auto existing = [](const std::filesystem::path& file, mode_t mode) {
        std::filesystem::create_directories(file.parent_path());
        WriteFileBytes(file, "old\r\n");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
    const Case cases[] = {
        {"new file gets the usual mode",
         [&](const TempDir& d, auto& lands, auto& mode) {
             lands = d / "new.lst";
             mode = usual;
             return lands;
         }},
        {"private file stays private",
         [&](const TempDir& d, auto& lands, auto& mode) {
             lands = d / "mine.lst";
             mode = 0600;
             existing(lands, mode);
             return lands;
         }},
        {"read-only file stays read-only",
         [&](const TempDir& d, auto& lands, auto& mode) {
             lands = d / "ro.lst";
             // The save must succeed although the file's own mode allows no writing, and the new
             // content must end up with the same 0444.
             mode = 0444;
             existing(lands, mode);
             return lands;
         }},
        {"absolute link to another folder",
         [&](const TempDir& d, auto& lands, auto& mode) {
             lands = d / "elsewhere" / "list.lst";
             mode = 0600;
             existing(lands, mode);
             std::filesystem::create_symlink(lands, d / "link.lst");
             return d / "link.lst";
         }},
        {"chain of relative links",
         [&](const TempDir& d, auto& lands, auto& mode) {
             lands = d / "elsewhere" / "deep" / "list.lst";
             mode = 0640;
             existing(lands, mode);
             // A relative link is resolved from the folder the link lies in, not from the working
             // directory or the first link's folder: first.lst leads to elsewhere/second, and that
             // to elsewhere/deep/list.lst.
             std::filesystem::create_symlink("deep/list.lst", d / "elsewhere" / "second");
             std::filesystem::create_symlink("elsewhere/second", d / "first.lst");
             return d / "first.lst";
         }},
        {"dangling link makes the file it names",
         [&](const TempDir& d, auto& lands, auto& mode) {
             // Only the folder is made. The link's target does not exist yet, so the save has no
             // mode to keep and the new file gets the usual one.
             std::filesystem::create_directories(d / "elsewhere");
             lands = d / "elsewhere" / "not-yet.lst";
             mode = usual;
             std::filesystem::create_symlink("elsewhere/not-yet.lst", d / "dangling.lst");
             return d / "dangling.lst";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir d;
        std::filesystem::path lands;
        mode_t mode = 0;
        // Make has to run before the links are recorded, as it creates them and fills in lands and
        // mode.
        const std::filesystem::path saved = c.Make(d, lands, mode);
        std::vector<std::string> linksBefore;
        for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
            if (e.is_symlink())
                linksBefore.push_back(e.path().string() + " -> " + std::filesystem::read_symlink(e).string());

        WriteRows(saved, {Entry("new")});
        EXPECT_EQ(ReadAll(lands), std::vector<PlaylistEntry>{Entry("new")});
        struct stat st {};
        // lstat does not follow links, so a link left at this place would fail the regular-file
        // check below instead of being judged by its target.
        ASSERT_EQ(::lstat(lands.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file-type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
        // The links are as they were, and no temporary file is left anywhere.
        std::vector<std::string> linksAfter, leftovers;
        // The search covers subfolders too, since for a linked list the temporary file is made
        // beside the target, not beside the link.
        for (const auto& e : std::filesystem::recursive_directory_iterator(d.path())) {
            if (e.is_symlink())
                linksAfter.push_back(e.path().string() + " -> " + std::filesystem::read_symlink(e).string());
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                leftovers.push_back(e.path().string());
        }
        EXPECT_EQ(linksAfter, linksBefore);
        EXPECT_EQ(leftovers, std::vector<std::string>{});
    }
}

// The two links name each other, so there is no file to write to. The error must carry the name
// the caller gave and the system's text for ELOOP, not the name of a link met on the way.
TEST(PlaylistFile, ALoopOfLinksIsAFileErrorAndChangesNothing) {
    TempDir d;
    std::filesystem::create_symlink("b.lst", d / "a.lst");
    std::filesystem::create_symlink("a.lst", d / "b.lst");
    try {
        WriteRows(d / "a.lst", {Entry("new")});
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file " + (d / "a.lst").string() + ": " + std::strerror(ELOOP));
    }
    // Both links are still there and no temporary file has joined them, so the save gave up before
    // leaving anything in the folder.
    EXPECT_EQ(Names(d.path()), (std::vector<std::string>{"a.lst", "b.lst"}));
    EXPECT_TRUE(std::filesystem::is_symlink(d / "a.lst"));
}

} // namespace
} // namespace kelvaton::test

#include "playlist/FindFiles.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tags/TagBytes.h"

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

TEST(MatchesMask, Table) {
    struct Case {
        const char* Name;
        const char* Mask;
        bool Match;
    };
    const Case cases[] = {
        {"song.mp3", "*.Mp3", true},
        {"SONG.MP3", "*.Mp3", true},
        {"a.mP3", "*.Mp3", true},
        {".mp3", "*.Mp3", true},
        {"song.mp3.bak", "*.Mp3", false},
        {"song.mp", "*.Mp3", false},
        {"songmp3", "*.Mp3", false},
        {"x.wav", "*.Wav", true},
        {"x.WAV", "*.Wav", true},
        {"x.mp3", "*.Wav", false},
        {"a.b.mp3", "*.Mp3", true},
        {"Zo\xC3\xA9.mp3", "*.Mp3", true},
        {"\xC3\x89.mp3", "\xC3\xA9.*", false}, // only A ... Z fold
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"anything", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"aaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
}

class FindFilesTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Made in no particular order: the search must not depend on the order of creation or on
        // the file system's own listing order.
        for (const char* f : {"sub2/h.WAV",
                              "c.Mp3",
                              "_intro.mp3",
                              "b.mp3",
                              "Zeta/n.mp3",
                              "x.wav",
                              "A.MP3",
                              ".hidden.mp3",
                              "note.txt",
                              "sub1/deeper/z.wav",
                              "Zed.mp3",
                              "song.mp3.bak",
                              "sub1/d.mp3",
                              "Y.WAV",
                              "B.mp3",
                              "sub1/y.Wav",
                              "sub1/deeper/e.mP3",
                              ".git/f.mp3",
                              ".git/w.wav",
                              "sub2/g.mp3",
                              "folder.mp3/inside.mp3",
                              "zz/q.mp3"})
            WriteBytes(Dir / f, "x");
        fs::create_directory(Dir.path() / "empty");
        fs::create_directory_symlink(Dir.path(), Dir.path() / "sub2" / "loop"); // a link back to the top
        fs::permissions(Dir.path() / "zz", fs::perms::none);
    }
    void TearDown() override { fs::permissions(Dir.path() / "zz", fs::perms::owner_all); }
    std::vector<std::string> Paths(const std::string& top, std::vector<std::string> relative) {
        // Run as root, the unreadable folder can still be read; as anyone else it adds nothing.
        if (access((Dir / "zz").c_str(), R_OK) != 0)
            relative.erase(std::remove(relative.begin(), relative.end(), "zz/q.mp3"), relative.end());
        for (std::string& r : relative)
            r = top + r;
        return relative;
    }
    TempDir Dir;
};

// A folder's own files by name with case ignored (letters compared in upper case, so "_" comes
// after them; names equal but for case by their bytes), then its sub-folders in the same order,
// depth-first; dot-folders and other masks' files left out; the loop link searched once but never
// into itself again.
TEST_F(FindFilesTree, NameOrderCaseIgnoredDepthFirstDotFoldersSkipped) {
    const std::string root = Dir.path().string();
    std::vector<std::string> mp3;
    FindFiles(root, "*.Mp3", mp3);
    EXPECT_EQ(mp3, Paths(root + "/", {".hidden.mp3", "A.MP3", "B.mp3", "b.mp3", "c.Mp3", "Zed.mp3",
                                      "_intro.mp3", "folder.mp3/inside.mp3", "sub1/d.mp3",
                                      "sub1/deeper/e.mP3", "sub2/g.mp3", "Zeta/n.mp3", "zz/q.mp3"}));
}

TEST_F(FindFilesTree, WavSearchAndTrailingSlash) {
    std::vector<std::string> files;
    FindFiles(Dir.path().string() + "/", "*.Wav", files);
    EXPECT_EQ(files, Paths(Dir.path().string() + "/",
                           {"x.wav", "Y.WAV", "sub1/y.Wav", "sub1/deeper/z.wav", "sub2/h.WAV"}));
}

TEST(FindFiles, AppendsAndToleratesMissingFolders) {
    TempDir dir;
    WriteBytes(dir / "one.mp3", "x");
    std::vector<std::string> result{"kept"};
    FindFiles(dir / "missing", "*.Mp3", result);
    FindFiles(dir / "one.mp3", "*.Mp3", result);
    EXPECT_EQ(result, std::vector<std::string>{"kept"});
    FindFiles(dir.path().string(), "*.Mp3", result);
    EXPECT_EQ(result, (std::vector<std::string>{"kept", dir / "one.mp3"}));
}

} // namespace
} // namespace kelvaton::test

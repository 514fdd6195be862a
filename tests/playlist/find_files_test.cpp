#include "playlist/FindFiles.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tags/TagBytes.h"

namespace kelvaton {
namespace {

using fixtures::TempDir;
using fixtures::WriteBytes;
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

// The order the search must give: a folder's matching files in listing order, then each of its
// sub-folders (without dot-folders) in listing order, depth-first.
void Expected(const fs::path& folder, const std::string& prefix, const std::string& mask,
              std::vector<std::string>& out) {
    std::vector<std::pair<fs::path, std::string>> subs;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink() && e.is_directory())
            continue; // only the loop link is one here, and it leads nowhere new
        if (e.is_directory()) {
            if (name[0] != '.')
                subs.emplace_back(e.path(), prefix + name + "/");
        } else if (MatchesMask(name, mask)) {
            out.push_back(prefix + name);
        }
    }
    for (const auto& [path, p] : subs)
        Expected(path, p, mask, out);
}

class FindFilesTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f :
             {"b.mp3", "A.MP3", ".hidden.mp3", "c.Mp3", "note.txt", "x.wav", "song.mp3.bak", "sub1/d.mp3",
              "sub1/y.Wav", "sub1/deeper/e.mP3", "sub1/deeper/z.wav", ".git/f.mp3", ".git/w.wav",
              "sub2/g.mp3", "sub2/h.WAV", "folder.mp3/inside.mp3", "zz/q.mp3"})
            WriteBytes(Dir / f, "x");
        fs::create_directory(Dir.Path / "empty");
        fs::create_directory_symlink(Dir.Path, Dir.Path / "sub2" / "loop"); // a link back to the top
        fs::permissions(Dir.Path / "zz", fs::perms::none);
    }
    void TearDown() override { fs::permissions(Dir.Path / "zz", fs::perms::owner_all); }
    TempDir Dir;
};

TEST_F(FindFilesTree, DepthFirstOwnFilesFirstDotFoldersSkipped) {
    const std::string root = Dir.Path.string();
    std::vector<std::string> mp3;
    FindFiles(root, "*.Mp3", mp3);
    std::vector<std::string> expected;
    Expected(Dir.Path, root + "/", "*.Mp3", expected);
    // Run as root, the unreadable folder can still be read; as anyone else it adds nothing.
    if (access((Dir / "zz").c_str(), R_OK) != 0)
        expected.erase(std::remove(expected.begin(), expected.end(), root + "/zz/q.mp3"), expected.end());
    EXPECT_EQ(mp3, expected);

    // Whatever the listing order, these hold.
    auto pos = [&](const std::string& rel) {
        return std::find(mp3.begin(), mp3.end(), root + "/" + rel) - mp3.begin();
    };
    const auto n = static_cast<long>(mp3.size());
    for (const char* top : {"b.mp3", "A.MP3", ".hidden.mp3", "c.Mp3"}) {
        ASSERT_LT(pos(top), n) << top;
        EXPECT_LT(pos(top), pos("sub1/d.mp3"));
        EXPECT_LT(pos(top), pos("sub2/g.mp3"));
    }
    EXPECT_LT(pos("sub1/d.mp3"), pos("sub1/deeper/e.mP3"));
    EXPECT_LT(pos("folder.mp3/inside.mp3"), n);
    EXPECT_EQ(pos(".git/f.mp3"), n);
    EXPECT_EQ(pos("song.mp3.bak"), n);
    EXPECT_EQ(pos("folder.mp3"), n); // a folder is never a file
    // The loop link is searched once (it is no dot-folder) but never into itself again.
    EXPECT_EQ(std::count_if(mp3.begin(), mp3.end(),
                            [](const std::string& p) { return p.find("/loop/") != std::string::npos; }),
              0);
}

TEST_F(FindFilesTree, WavSearchAndTrailingSlash) {
    std::vector<std::string> files;
    FindFiles(Dir.Path.string() + "/", "*.Wav", files);
    std::vector<std::string> expected;
    Expected(Dir.Path, Dir.Path.string() + "/", "*.Wav", expected);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(files.size(), 4u);
    for (const std::string& f : files)
        EXPECT_EQ(f.find("//"), std::string::npos) << f;
}

TEST(FindFiles, AppendsAndToleratesMissingFolders) {
    TempDir dir;
    WriteBytes(dir / "one.mp3", "x");
    std::vector<std::string> result{"kept"};
    FindFiles(dir / "missing", "*.Mp3", result);
    FindFiles(dir / "one.mp3", "*.Mp3", result);
    EXPECT_EQ(result, std::vector<std::string>{"kept"});
    FindFiles(dir.Path.string(), "*.Mp3", result);
    EXPECT_EQ(result, (std::vector<std::string>{"kept", dir / "one.mp3"}));
}

} // namespace
} // namespace kelvaton

// The full tags of every format the player decodes, read from real files the encoders made and a
// tagger tagged; and files that are damaged, absurd or no files at all, which must give nothing or
// what could be read, never a crash or a hang.

#include "tags/FullTags.h"

#include "CaseName.h"
#include "NamedPipe.h"
#include "TaggedPictures.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

enum class Tagging { Mp3V23Utf16, Mp3V24Utf8, Mp3Ape, Mp3ApeWithCover, Own, WavId3v2 };

struct FormatCase {
    const char* Name;
    const char* File;
    Tagging How;
    bool TypedPictures;    // the tag marks each picture's type: a front cover after a back cover wins
    const char* CoverMime; // what the tag says of the picture's kind
};

const FormatCase FormatCases[] = {
    {"Mp3Id3v23Utf16", "a.mp3", Tagging::Mp3V23Utf16, true, "image/jpeg"},
    {"Mp3Id3v24Utf8", "b.MP3", Tagging::Mp3V24Utf8, true, "image/jpeg"},
    // The texts in APEv2, the pictures in an ID3v2 tag of no texts, as MP3 gain tools leave them.
    {"Mp3ApeTextsId3v2Pictures", "c.mp3", Tagging::Mp3Ape, true, "image/jpeg"},
    {"Mp3ApeCover", "c2.mp3", Tagging::Mp3ApeWithCover, false, ""},
    {"Flac", "d.flac", Tagging::Own, true, "image/jpeg"},
    {"OggVorbis", "e.ogg", Tagging::Own, true, "image/jpeg"},
    {"Opus", "f.opus", Tagging::Own, true, "image/jpeg"},
    {"Mp4", "g.m4a", Tagging::Own, false, "image/jpeg"},
    {"WavPack", "h.wv", Tagging::Own, false, ""},
    {"Aiff", "i.aiff", Tagging::Own, true, "image/jpeg"},
    {"WavId3v2Chunk", "j.wav", Tagging::WavId3v2, true, "image/jpeg"},
};

const TagTexts Texts{"Første snø ✓",     "Åse Kleveland", "Svevende", "3/12",
                     "Diverse Artister", "2/2",           "2019",     "Viser"};

void Tag(const fs::path& file, Tagging how) {
    switch (how) {
    case Tagging::Mp3V23Utf16:
        return WriteMp3Tags(file, Texts, Id3v2Kind::V23Utf16);
    case Tagging::Mp3V24Utf8:
        return WriteMp3Tags(file, Texts, Id3v2Kind::V24Utf8);
    case Tagging::Mp3Ape:
    case Tagging::Mp3ApeWithCover:
        return WriteMp3ApeTags(file, Texts);
    case Tagging::Own:
        return WriteTags(file, Texts);
    case Tagging::WavId3v2:
        return WriteWavId3v2(file, Texts);
    }
}

class FullTagsFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    TempDir Dir;
};

TEST_P(FullTagsFormats, GiveEveryTextNumberAndTheFrontCover) {
    const FormatCase& c = GetParam();
    const fs::path file = Dir / c.File;
    MakeAudioFile(file);
    const fs::path plain = Dir / ("plain-" + std::string(c.File));
    fs::copy_file(file, plain);

    const Picture back{BackCoverType, "image/png", "the back of the sleeve"};
    const Picture front{FrontCoverType, "image/jpeg", std::string("front\0cover\xFF", 12)};
    if (c.How == Tagging::Mp3ApeWithCover) {
        WriteMp3ApeTags(file, Texts, front.Bytes);
    } else {
        Tag(file, c.How);
        if (c.TypedPictures)
            WritePictures(file, {back, front});
        else
            WritePictures(file, {front});
    }

    const std::optional<FullTags> tags = ReadFullTags(file.string());
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->Title, Texts.Title);
    EXPECT_EQ(tags->Artist, Texts.Artist);
    EXPECT_EQ(tags->Album, Texts.Album);
    EXPECT_EQ(tags->AlbumArtist, Texts.AlbumArtist);
    EXPECT_EQ(tags->Genre, Texts.Genre);
    EXPECT_EQ(tags->Track, 3u);
    EXPECT_EQ(tags->Disc, 2u);
    EXPECT_EQ(tags->Year, 2019u);
    EXPECT_TRUE(tags->HasCover);

    const std::optional<CoverPicture> cover = ReadFrontCover(file.string());
    ASSERT_TRUE(cover);
    EXPECT_EQ(std::string(cover->Data.begin(), cover->Data.end()), front.Bytes);
    EXPECT_EQ(cover->MimeType, c.CoverMime);

    // The same audio untagged: a file of its kind, with nothing in it.
    const std::optional<FullTags> none = ReadFullTags(plain.string());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Title, "");
    EXPECT_EQ(none->Artist, "");
    EXPECT_EQ(none->Album, "");
    EXPECT_EQ(none->Track, 0u);
    EXPECT_EQ(none->Year, 0u);
    EXPECT_FALSE(none->HasCover);
    EXPECT_FALSE(ReadFrontCover(plain.string()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FullTagsFormats, ::testing::ValuesIn(FormatCases), CaseName());

// TagLib's Windows Media reader trusts the counts of a file's header, and a few damaged kilobytes
// keep it busy for many seconds: a Windows Media file, known by its header whatever its name, is
// not read at all. A real one, tagged, gives nothing; so does the same file named like an MP3.
TEST(FullTagsWindowsMedia, IsNotReadWhateverItsName) {
    TempDir dir;
    const fs::path wma = dir / "k.wma";
    MakeAudioFile(wma);
    WriteTags(wma, Texts);
    WritePictures(wma, {Picture{FrontCoverType, "image/jpeg", "front"}});
    const fs::path renamed = dir / "k.mp3";
    fs::copy_file(wma, renamed);
    for (const fs::path& file : {wma, renamed}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(ReadFullTags(file.string()));
        EXPECT_FALSE(ReadFrontCover(file.string()));
    }
}

// Where no picture says it is the front cover, the first there is stands for it.
TEST(FullTagsCover, WithoutAFrontCoverTheFirstPictureIsTaken) {
    TempDir dir;
    for (const char* name : {"x.mp3", "x.flac", "x.ogg"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        MakeAudioFile(file);
        WritePictures(file, {{BackCoverType, "image/png", "back"}, {0, "image/png", "other"}});
        const std::optional<CoverPicture> cover = ReadFrontCover(file.string());
        ASSERT_TRUE(cover);
        EXPECT_EQ(std::string(cover->Data.begin(), cover->Data.end()), "back");
        EXPECT_EQ(cover->MimeType, "image/png");
        const std::optional<FullTags> tags = ReadFullTags(file.string());
        ASSERT_TRUE(tags);
        EXPECT_TRUE(tags->HasCover);
    }
}

// ---- Files that are not what their names say ----

std::string Random(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

const char* const Extensions[] = {"mp3", "flac", "ogg", "opus", "m4a", "wv", "aiff", "wav", "ape", "mpc"};

class FullTagsBadInput : public ::testing::Test {
protected:
    // Neither reader may crash; anything but a regular file is never read at all.
    static void ExpectNothing(const fs::path& path) {
        EXPECT_FALSE(ReadFullTags(path.string())) << path;
        EXPECT_FALSE(ReadFrontCover(path.string())) << path;
    }
    // Damaged files: nothing, or what could be read.
    static void ExpectSurvives(const fs::path& path) {
        const std::optional<FullTags> tags = ReadFullTags(path.string());
        const std::optional<CoverPicture> cover = ReadFrontCover(path.string());
        if (tags && cover) {
            EXPECT_TRUE(tags->HasCover) << path;
        }
    }
    TempDir Dir;
};

TEST_F(FullTagsBadInput, EmptyAndRandomFilesOfEveryExtension) {
    unsigned seed = 1;
    for (const char* extension : Extensions) {
        // An empty file may be taken for one of its kind without tags: nothing in it, at most.
        const fs::path empty = Dir / ("empty." + std::string(extension));
        WriteFileBytes(empty, "");
        if (const std::optional<FullTags> tags = ReadFullTags(empty.string())) {
            EXPECT_EQ(tags->Title + tags->Artist + tags->Album + tags->Genre, "") << empty;
            EXPECT_FALSE(tags->HasCover) << empty;
        }
        EXPECT_FALSE(ReadFrontCover(empty.string())) << empty;
        for (const std::size_t size : {1, 4, 200, 70000}) {
            const fs::path random = Dir / ("random" + std::to_string(size) + "." + extension);
            WriteFileBytes(random, Random(size, seed++));
            ExpectSurvives(random);
        }
    }
}

// Copies cut short at several places, through headers, tags and pictures.
TEST_F(FullTagsBadInput, TruncatedFilesGiveWhatWasRead) {
    for (const char* name : {"t.flac", "t.m4a", "t.ogg", "t.opus", "t.mp3"}) {
        const fs::path whole = Dir / name;
        MakeAudioFile(whole);
        WriteTags(whole, Texts);
        WritePictures(whole, {{FrontCoverType, "image/jpeg", std::string(3000, 'p')}});
        const std::string bytes = ReadFileBytes(whole);
        for (const std::size_t keep :
             {std::size_t{4}, std::size_t{12}, std::size_t{42}, std::size_t{100}, std::size_t{1000},
              std::size_t{2500}, bytes.size() / 2, bytes.size() - 1}) {
            const fs::path cut = Dir / ("cut" + std::to_string(keep) + "-" + name);
            WriteFileBytes(cut, bytes.substr(0, keep));
            ExpectSurvives(cut);
        }
    }
}

TEST_F(FullTagsBadInput, FoldersMissingFilesAndDevicesAreNotRead) {
    fs::create_directory(Dir / "album.flac");
    ExpectNothing(Dir / "album.flac");
    ExpectNothing(Dir / "missing.mp3");
    ExpectNothing(Dir / "missing" / "deeper.ogg");
    fs::create_symlink("/dev/zero", Dir / "zero.mp3");
    ExpectNothing(Dir / "zero.mp3");
    fs::create_symlink(Dir / "nowhere.mp3", Dir / "dangling.mp3");
    ExpectNothing(Dir / "dangling.mp3");
}

// Opening a named pipe for reading waits for a writer: "Add dir" would hang on a "song.mp3" that is one.
TEST_F(FullTagsBadInput, NamedPipeIsRefusedWithoutWaiting) {
    for (const char* name : {"pipe.mp3", "pipe.flac", "pipe.m4a"}) {
        NamedPipe pipe(Dir / name);
        ASSERT_TRUE(pipe.Made);
        ExpectNothing(pipe.path());
        EXPECT_FALSE(pipe.Blocked()) << name;
    }
}

// Sizes that claim far more than the file holds: at most what is there is read, nothing crashes.
TEST_F(FullTagsBadInput, AbsurdSizesInHeaders) {
    const std::pair<const char*, std::string> cases[] = {
        // ID3v2 claiming its largest size (256 MB) over a few frames' worth.
        {"id3.mp3", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + "TIT2" + Be32(0x7FFFFFFF) +
                        std::string(2, '\0') + "x" + std::string(500, '\0')},
        // A FLAC picture block of 16 MB, its picture claiming 4 GB.
        {"pic.flac", std::string("fLaC\x86\xFF\xFF\xFF", 8) + Be32(3) + Be32(10) + "image/jpeg" + Be32(0) +
                         Be32(1) + Be32(1) + Be32(24) + Be32(0) + Be32(0xFFFFFFFF) + "data"},
        // MP4 atoms of 4 GB and of a 64-bit size.
        {"big.m4a", Be32(20) + "ftypM4A " + Be32(0) + "M4A " + Be32(0xFFFFFFFF) + "moov" + Be32(16) + "udta" +
                        std::string(100, '\0')},
        {"huge.m4a", Be32(20) + "ftypM4A " + Be32(0) + "M4A " + Be32(1) + "moov" +
                         std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) + std::string(100, '\0')},
        // An APEv2 footer claiming a million items in 256 MB at the end of an MP3's frames.
        {"ape.mp3", std::string(1000, '\0') + "APETAGEX" + std::string("\xD0\x07\0\0", 4) +
                        std::string("\0\0\0\x10", 4) + std::string("\x40\x42\x0F\0", 4) +
                        std::string("\0\0\0\0", 4) + std::string(8, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        WriteFileBytes(Dir / name, bytes);
        ExpectSurvives(Dir / name);
    }
}

} // namespace
} // namespace kelvaton::test

// Reading the playlist files other programs write (M3U, M3U8, PLS, XSPF) and writing M3U8: files as
// those programs write them, made in a temporary folder with the songs they name.

#include "CaseName.h"
#include "TempDir.h"
#include "playlist/AtomicFile.h"
#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"
#include "playlist/M3uWriter.h"
#include "playlist/SongTime.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

// "{D}" in a case's text stands for the temporary folder.
std::string WithFolder(std::string text, const std::filesystem::path& folder) {
    // The search starts again from the front after each replacement, so a text with several
    // markers, such as the PLS and XSPF cases, ends with none. This ends because the folder's own
    // path does not contain the marker; a path that did would be found again without end.
    for (std::size_t at; (at = text.find("{D}")) != std::string::npos;)
        text.replace(at, 3, folder.string());
    return text;
}

// One row of the table below. A row that leaves out the last value expects nothing to be skipped,
// so a stream counted by mistake fails there too.
struct ReadCase {
    std::string Name;
    std::string File;               // where the list lies, in the temporary folder
    // The marker is replaced just before the file is written, because the temporary folder's name
    // is not known when the table is built.
    std::string Bytes;              // its content
    std::vector<std::string> Songs; // the paths it must give, in the temporary folder, in order
    std::size_t Skipped = 0;        // entries that are not local files
};

// Carries the parameter and nothing else. The temporary folder is made inside the test body, so a
// row cannot see the files of another row.
class ForeignPlaylistRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ForeignPlaylistRead, GivesTheLocalSongsInOrderAndCountsTheRest) {
    const ReadCase& c = GetParam();
    TempDir d;
    std::vector<std::string> expected;
    for (const std::string& song : c.Songs) {
        // Songs may lie in folders that do not exist yet, such as "lists/sub/four.mp3". Creating a
        // folder that is already there is no error, so songs may share one.
        std::filesystem::create_directories((d / song).parent_path());
        WriteFileBytes(d / song, "x");
        // The comparison is of plain strings, so the reader has to resolve dots itself:
        // "../music/three.mp3" named in lists/mix.m3u must come back as music/three.mp3 under the
        // temporary folder, with no ".." left in it.
        expected.push_back((d / song).string());
    }
    // The list may lie in a sub-folder, and relative names in it count from there, not from the
    // temporary folder: "one.mp3" in lists/mix.m3u is lists/one.mp3.
    std::filesystem::create_directories((d / c.File).parent_path());
    WriteFileBytes(d / c.File, WithFolder(c.Bytes, d.path()));

    const ForeignEntries entries = ReadForeignPlaylist(d / c.File);
    // Order matters here. For PLS it is the order of the numbers, not of the lines: File7, File2
    // and File3 must give a.mp3, b.mp3, c.mp3.
    EXPECT_EQ(entries.Paths, expected);
    // In radio.m3u the two web addresses, the rtsp one, the file on another host and the spotify
    // name make 5; the line of blanks is not counted. An XSPF track with a stream and a local
    // location counts as a local song, and one whose location is inside an extension counts as
    // neither. The same goes for a PLS number too large to hold.
    EXPECT_EQ(entries.Skipped, c.Skipped);
}

// Windows-1250 bytes: ř F8, á E1, ő F5. Their UTF-8: ř C5 99, á C3 A1, ő C5 91.
INSTANTIATE_TEST_SUITE_P(
    AsOtherProgramsWriteThem, ForeignPlaylistRead,
    ::testing::Values(
        ReadCase{"M3uWithLfRelativeAndAbsolutePaths",
                 "lists/mix.m3u",
                 "#EXTM3U\n#EXTINF:187,Band - One\none.mp3\n#EXTINF:-1,Two\n{D}/music/two.wav\n"
                 "../music/three.mp3\n./sub/four.mp3\n",
                 {"lists/one.mp3", "music/two.wav", "music/three.mp3", "lists/sub/four.mp3"}},
        ReadCase{"M3u8WithCrLfByteOrderMarkAndFileUris",
                 "mix.m3u8",
                 "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,A - B\r\nfile://{D}/music/a%20b.mp3\r\n#EXTINF:3,C\r\n"
                 "file://localhost{D}/music/%C5%91%c3%a1.mp3\r\n\r\nfile:{D}/music/100%.mp3\r\n",
                 {"music/a b.mp3", "music/\xC5\x91\xC3\xA1.mp3", "music/100%.mp3"}},
        ReadCase{"M3uInUtf8WithoutExtinf",
                 "plain.m3u",
                 "Dvo\xC5\x99\xC3\xA1k.mp3\nSz\xC5\x91l\xC5\x91.mp3",
                 {"Dvo\xC5\x99\xC3\xA1k.mp3", "Sz\xC5\x91l\xC5\x91.mp3"}},
        ReadCase{"M3uInWindows1250",
                 "old.m3u",
                 "#EXTM3U\r\n#EXTINF:200,Dvo\xF8\xE1k\r\nDvo\xF8\xE1k.mp3\r\nSz\xF5l\xF5.mp3\r\n",
                 {"Dvo\xC5\x99\xC3\xA1k.mp3", "Sz\xC5\x91l\xC5\x91.mp3"}},
        ReadCase{"M3uOfAWindowsProgramWithBackslashesAndAColonInAName",
                 "stick/list.m3u",
                 "Album\\01 Intro.mp3\r\nLive: 1999.mp3\r\n",
                 {"stick/Album/01 Intro.mp3", "stick/Live: 1999.mp3"}},
        ReadCase{"M3uWithStreamsAndOtherMachinesSkipped",
                 "radio.m3u",
                 "#EXTM3U\nhttp://radio.example/stream\n#EXTINF:-1,x\nhttps://cdn.example/a.mp3\n"
                 "rtsp://cam/1\nfile://server/share/b.mp3\nsong.mp3\nspotify:track:4uLU6hMC\n  \n",
                 {"song.mp3"},
                 5},
        ReadCase{"PlsWithGapsAndAnyOrderOfNumbers",
                 "list.pls",
                 "[playlist]\nNumberOfEntries=4\nFile7=c.mp3\nTitle7=C\nLength7=-1\nFile2=a.mp3\n"
                 "file4=http://stream.example:8000/\nFile3 = {D}/b.mp3\nVersion=2\n",
                 {"a.mp3", "b.mp3", "c.mp3"},
                 1},
        ReadCase{"PlsWithCrLfByteOrderMarkFileUriAndOtherSections",
                 "win.pls",
                 "\xEF\xBB\xBF[playlist]\r\nFile1=file://{D}/x%20y.mp3\r\n[other]\r\nFile2=not-this.mp3\r\n"
                 "[Playlist]\r\nFILE3=Sz\xC5\x91l\xC5\x91.mp3\r\nFile1000000000000000000000=big.mp3\r\n",
                 {"x y.mp3", "Sz\xC5\x91l\xC5\x91.mp3"}},
        ReadCase{"XspfWithTheNamespace",
                 "list.xspf",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n <trackList>\n"
                 "  <track><title>A</title><location>file://{D}/music/a%20b.mp3</location></track>\n"
                 "  <track><location>http://radio.example/stream</location></track>\n"
                 "  <track><location>http://mirror/c.mp3</location>\n"
                 "         <location> music/c%C5%91.mp3 </location></track>\n"
                 "  <track><extension application=\"x\"><location>file:///not/this.mp3</location>"
                 "</extension></track>\n"
                 " </trackList>\n</playlist>\n",
                 {"music/a b.mp3", "music/c\xC5\x91.mp3"},
                 1},
        ReadCase{"XspfWithoutANamespaceInLatin1",
                 "old.xspf",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<playlist version=\"0\"><trackList>"
                 "<track><location>file://{D}/\xE1.mp3</location></track>"
                 "<track><location><![CDATA[file://{D}/two%20&%20three.mp3]]></location></track>"
                 "</trackList><track><location>file:///outside/the/list.mp3</location></track></playlist>",
                 {"\xC3\xA1.mp3", "two & three.mp3"}},
        ReadCase{"XspfOfAnotherNamespaceGivesNothing",
                 "other.xspf",
                 "<playlist xmlns=\"http://example.com/ns\"><trackList><track>"
                 "<location>file:///x.mp3</location></track></trackList></playlist>",
                 {}},
        ReadCase{"EmptyM3u", "empty.m3u", "", {}}),
    CaseName());

// These readers take bytes and a folder instead of a file, so the cases need nothing on disk. Bad
// lines must drop out one by one without an exception and without spoiling the good ones.
TEST(ForeignPlaylist, MalformedInputGivesWhatItCanAndNeverMore) {
    struct Case {
        const char* Name;
        // A std::string and not a C string, because the first case holds NUL bytes. It is built
        // with its length, 7; without that it would end at the leading NUL and test an empty text.
        std::string Bytes;
        std::size_t Songs;
    };
    // The folder does not exist, which shows that the readers join names to it without looking at
    // the disk.
    const std::filesystem::path folder = "/nonexistent/lists";
    // Of the five lines of "cut escape" two give a path. An escaped NUL gives none, since a file
    // name handed to the system would end at it.
    const Case m3u[] = {
        {"binary", std::string("\0\xff\xfe\r\r\n\0", 7), 0},
        {"only a mark", "\xEF\xBB\xBF", 0},
        {"cut escape", "file:///a%2\nfile:///%zz\nfile://\nfile:\nfile:relative\n", 2},
        {"escaped NUL", "file:///a%00b.mp3\n", 0},
        {"directives only", "#EXTM3U\n#EXTINF\n#EXTINF:abc\n", 0},
    };
    for (const Case& c : m3u) {
        SCOPED_TRACE(c.Name);
        const ForeignEntries e = ReadM3u(c.Bytes, folder, M3uText::Utf8OrCp1250);
        EXPECT_EQ(e.Paths.size(), c.Songs);
        // Names in the list may be relative, but what comes out must be absolute: a path without
        // the leading slash was not joined to the folder.
        for (const std::string& p : e.Paths)
            EXPECT_EQ(p.front(), '/');
    }
    // Entries before any section header are read, as the last case has no header and gives 2
    // songs. An unclosed header still ends that state, so File1 after "[playlist" is not taken.
    // 18446744073709551615 is the largest 64-bit number and is still a valid entry number.
    const Case pls[] = {
        {"no section end", "[playlist\nFile1=a.mp3\n", 0},
        {"keys without numbers", "File=a\nFile1\nFileX=b\nFile-1=c\nFile 1=d\n", 0},
        {"empty value", "File1=\nFile2=  \n", 0},
        {"the largest number", "File18446744073709551615=z.mp3\nFile1=a.mp3\n", 2},
    };
    for (const Case& c : pls) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadPls(c.Bytes, folder).Paths.size(), c.Songs);
    }
}

TEST(ForeignPlaylist, XmlThatIsNotWellFormedIsRefusedWithItsFileAndReason) {
    // The first text holds one complete location before it breaks off, and must still be refused
    // whole, not read in part. In the last one each entity is ten of the one before: "a" is 10
    // characters, "h" is 100 million, and the body would be a thousand million. It has to end in
    // the same error instead of being expanded.
    const char* broken[] = {
        "<playlist><trackList><track><location>file:///a.mp3</location></track>",
        "<<<",
        "",
        "<playlist><trackList></playlist>",
        "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<p>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</p>",
    };
    TempDir d;
    for (const char* bytes : broken) {
        SCOPED_TRACE(bytes);
        WriteFileBytes(d / "bad.xspf", bytes);
        try {
            ReadForeignPlaylist(d / "bad.xspf");
            // Reached when the reader returned normally. The failure is recorded without leaving
            // the loop, so the remaining texts are still tried.
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            const std::string text = e.what();
            // Searching backwards from position 0 can match at the very start only, so this is a
            // test for a prefix. What follows the bracket is the parser's own reason and is left
            // open.
            EXPECT_EQ(
                text.rfind("Cannot read file " + (d / "bad.xspf").string() + ": not a valid XSPF file (", 0),
                0u)
                << text;
        }
    }
    // A file that cannot be opened gives the same exception type as one that cannot be parsed, so
    // a caller needs a single handler.
    EXPECT_THROW(ReadForeignPlaylist(d / "missing.m3u"), FileError);
}

TEST(ForeignPlaylist, TheFormatIsTheNamesExtensionInAnyLetterCase) {
    // Whatever is not one of the four known extensions falls back to Lst. That includes a bare
    // "m3u" without a dot, a name whose last extension is another one, and a dot that belongs to a
    // folder, as in "/x.pls/g".
    const std::pair<const char*, PlaylistFormat> cases[] = {
        {"a.m3u", PlaylistFormat::M3u},         {"/x/A.M3U", PlaylistFormat::M3u},
        {"b.M3u8", PlaylistFormat::M3u8},       {"c.PLS", PlaylistFormat::Pls},
        {"d.Xspf", PlaylistFormat::Xspf},       {"e.lst", PlaylistFormat::Lst},
        {"Kelvaton.List", PlaylistFormat::Lst}, {"m3u", PlaylistFormat::Lst},
        {"f.m3u.bak", PlaylistFormat::Lst},     {"/x.pls/g", PlaylistFormat::Lst},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(FormatOfName(name), format) << name;
}

// Album and Details stay at their defaults, so a row made here writes no album lines unless the
// test fills them in.
PlaylistEntry Song(const std::string& path, const std::string& artist, const std::string& title,
                   const std::string& time) {
    PlaylistEntry e;
    e.Path = path;
    e.Artist = artist;
    e.Title = title;
    e.Time = time;
    return e;
}

TEST(M3u8Writer, WritesExtinfWithSecondsAndPlainPathsOneALine) {
    // 3:07.45 is 3 * 60 + 7 = 187 seconds, with the hundredths rounded down; 100:00.50 is 6000.5
    // and rounds up to 6001. A time that cannot be read gives -1. An empty title also drops the "
    // - ", and a carriage return and a line feed become one space each, hence two in "Line
    // Break".
    const std::vector<PlaylistEntry> rows = {
        Song("/music/B\xC3\xA1nd/one.mp3", "B\xC3\xA1nd", "One, Two", " 3:07.45"),
        Song("/music/two.wav", "two", "", TimePlaceholder),
        Song("/music/three.mp3", "Three", "Line\r\nBreak", ":."),
        Song("/music/long.mp3", "L", "T", "100:00.50"),
    };
    EXPECT_EQ(M3u8Text(rows), "#EXTM3U\n"
                              "#EXTINF:187,B\xC3\xA1nd - One, Two\n/music/B\xC3\xA1nd/one.mp3\n"
                              "#EXTINF:-1,two\n/music/two.wav\n"
                              "#EXTINF:-1,Three - Line  Break\n/music/three.mp3\n"
                              "#EXTINF:6001,L - T\n/music/long.mp3\n");
    EXPECT_EQ(M3u8Text({}), "#EXTM3U\n");
}

// The album, its artist and the genre go on the extended lines other players read; an unknown album
// ("Ismeretlen") and unknown details write none.
TEST(M3u8Writer, WritesTheAlbumLinesWhereTheTagsGaveThem) {
    PlaylistEntry full = Song("/music/a.mp3", "Guest", "Song", " 3:07.45");
    full.Album = "Bravo";
    full.Details.AlbumArtist = "Alpha";
    // A line break inside a value would start a new line, which a reader would take for a path; it
    // must come out as a space.
    full.Details.Genre = "Jazz\nFusion";
    PlaylistEntry bare = Song("/music/b.mp3", "b.mp3", "", TimePlaceholder);
    bare.Album = "Ismeretlen";
    EXPECT_EQ(M3u8Text({full, bare}),
              "#EXTM3U\n"
              "#EXTINF:187,Guest - Song\n#EXTALB:Bravo\n#EXTART:Alpha\n#EXTGENRE:Jazz Fusion\n"
              "/music/a.mp3\n"
              "#EXTINF:-1,b.mp3\n/music/b.mp3\n");
    // The extended lines must pass as comments when the text is read back. The folder given is a
    // different one, to show that absolute paths do not depend on it.
    EXPECT_EQ(ReadM3u(M3u8Text({full, bare}), "/elsewhere", M3uText::Utf8).Paths,
              (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3"}));
}

TEST(M3u8Writer, PathsALineCannotCarryComeBackThroughAFileUri) {
    // Each of these could be changed on the way: split at the newline, trimmed at the blank or the
    // tab, re-decoded because of the byte F8, taken for a comment, or unescaped at the percent
    // sign.
    const std::string odd[] = {"/music/new\nline.mp3", "/music/trailing blank ", "/music/\xF8-not-utf8.mp3",
                               "/music/tab\t",         "/music/#1.mp3",          "/music/100% a.mp3"};
    std::vector<PlaylistEntry> rows;
    std::vector<std::string> paths;
    for (const std::string& p : odd) {
        rows.push_back(Song(p, "a", "t", TimePlaceholder));
        paths.push_back(p);
    }
    const std::string text = M3u8Text(rows);
    EXPECT_NE(text.find("file:///music/new%0Aline.mp3\n"), std::string::npos) << text;
    // The line breaks on both sides prove that the path stands alone on its line as it is. It
    // starts with a slash, so the # is not the line's first character.
    EXPECT_NE(text.find("\n/music/#1.mp3\n"), std::string::npos) << "a # inside a path needs nothing";
    // Both ways of reading must agree. A raw F8 in the file would make the text invalid UTF-8, and
    // the second way would then decode the whole of it as Windows-1250.
    for (const auto text : {M3uText::Utf8, M3uText::Utf8OrCp1250})
        EXPECT_EQ(ReadM3u(M3u8Text(rows), "/elsewhere", text).Paths, paths);
}

// Rows loaded from our own list files keep the bytes those held, UTF-8 or not; what the M3U8 file says
// of them is UTF-8 all the same.
TEST(M3u8Writer, TitlesThatAreNoUtf8AreWrittenAsUtf8) {
    // Each field is judged by itself: in the second row the artist is valid UTF-8 and stays, while
    // the title is converted. E1 80 is a UTF-8 sequence cut short, so it is read as Windows-1250,
    // where E1 is á and 80 is the euro sign.
    const std::vector<PlaylistEntry> rows = {
        Song("/music/a.mp3", "Sz\xF5l\xF5", "", TimePlaceholder),
        Song("/music/b.mp3", "B\xC3\xA1nd", "\xE1\x80", TimePlaceholder),
    };
    const std::string text = M3u8Text(rows);
    EXPECT_TRUE(IsUtf8(text)) << text;
    EXPECT_EQ(text, "#EXTM3U\n"
                    "#EXTINF:-1,Sz\xC5\x91l\xC5\x91\n/music/a.mp3\n"
                    "#EXTINF:-1,B\xC3\xA1nd - \xC3\xA1\xE2\x82\xAC\n/music/b.mp3\n");
}

TEST(M3u8Writer, ReplacesTheFileAsAWhole) {
    TempDir d;
    // The old content is longer on purpose: writing over it in place without cutting it off would
    // leave its tail behind the new text.
    WriteFileBytes(d / "a.m3u8", "old text that is longer than the new one");
    WriteM3u8(d / "a.m3u8", {Song("/x.mp3", "x", "", TimePlaceholder)});
    EXPECT_EQ(ReadFileBytes(d / "a.m3u8"), "#EXTM3U\n#EXTINF:-1,x\n/x.mp3\n");
    // The writer does not create a missing folder; it reports the failure.
    EXPECT_THROW(WriteM3u8(d / "no-such-folder" / "a.m3u8", {}), FileError);
}

TEST(SongTime, SecondsOfATimeText) {
    // The seconds need two digits below 60 and the hundredths two digits, with nothing after them,
    // not even a blank. Half a second rounds up: 0.49 gives 0 and 0.50 gives 1.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {" 3:07.45", 187}, {" 0:00.49", 0},  {" 0:00.50", 1}, {"100:00.00", 6000},
        {"         ", {}}, {":.", {}},       {" 3:7.45", {}}, {" 3:60.00", {}},
        {"", {}},          {" x:07.45", {}}, {" 3:07.4", {}}, {" 3:07.45 ", {}},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(SongTimeSeconds(text), seconds) << '"' << text << '"';
    // 187455 milliseconds are 187.455 seconds. This ties the reader to the writer of the text: a
    // change to the format of one alone fails here.
    EXPECT_EQ(SongTimeSeconds(SongTimeText(187455)), 187u);
}

} // namespace
} // namespace kelvaton::test

// What the desktop learns of the playing song from the session bus: the track and disc numbers, the
// album artist, the genre and year, and a cover picture it can open (embedded in the file, or beside
// it), read with playerctl as a desktop applet reads them.

#include "BusFixture.h"
#include "platform/SoundTestSupport.h"
#include "support/TaggedFiles.h"

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QUrl>

#include <fstream>
#include <sstream>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

// Checks the bus metadata end to end: each test writes an audio file into a temporary library,
// adds the folder through the window's own button, makes row 0 the playing one and compares what
// playerctl prints. The cache directory is redirected before the window opens, so extracted covers
// land in a folder the test owns. Metadata() takes a fresh snapshot on every call, so a test that
// changes the row or the files has to call it again to see the effect.
class AlbumBusTest : public BusTest {
protected:
    // Declared before CacheHome so that it is destroyed after it: the folder outlives the setting
    // that names it.
    TempDir Cache;
    std::optional<ScopedEnv> CacheHome;

    void OpenWindow() override {
        // This has to come before the base class opens the window, or covers could go to the
        // user's real cache. A second call replaces the earlier setting.
        CacheHome.emplace("XDG_CACHE_HOME", Cache.path().c_str());
        BusTest::OpenWindow();
    }
    void AddDir(const fs::path& folder) {
        // The answer is queued first because the click asks for the folder.
        Dialogs.FolderAnswers = {QString::fromStdString(folder.string())};
        Form->btnAdd->click();
    }
    // playerctl's metadata of the playing row: key -> value, as it prints them ("kelvaton KEY VALUE").
    std::map<std::string, std::string> Metadata() {
        const Reply r = Run("playerctl", {"-p", "kelvaton", "metadata"});
        EXPECT_TRUE(r.Ok) << r.Text;
        std::map<std::string, std::string> out;
        std::istringstream lines(r.Text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string player, key, value;
            words >> player >> key;
            // Skipping the padding and then reading the rest of the line keeps spaces inside a
            // value: "kelvaton xesam:title Ondas again" gives the key "xesam:title" and the value
            // "Ondas again". A key with nothing after it is stored with an empty value.
            std::getline(words >> std::ws, value);
            if (!key.empty())
                out[key] = value;
        }
        return out;
    }
    static std::string Picture(const char* format, QColor colour) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes.toStdString();
    }
    static std::string FileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Going through QUrl undoes percent escapes, so "%20" in the URL becomes a space in the path.
    static fs::path LocalFile(const std::string& url) {
        return QUrl(QString::fromStdString(url)).toLocalFile().toStdString();
    }
};

TEST_F(AlbumBusTest, TheDesktopSeesTheAlbumAndAnEmbeddedCover) {
    const fs::path song = Folder / "lib" / "03 Tune.mp3";
    MakeAudioFile(song, 0.5);
    // Artist and album artist differ so that a mix-up shows, and the track "3/12" must arrive as
    // plain 3, without the total.
    WriteMp3Tags(song, {"Tune", "Guest", "Bravo", "3/12", "Alpha", "2", "1999", "Jazz"}, Id3v2Kind::V23Utf16);
    const std::string cover = Picture("PNG", Qt::red);
    WriteMp3Cover(song, "image/png", cover);
    AddDir(Folder / "lib");
    ASSERT_EQ(Form->Playlist().Count(), 1);
    Form->SetPlayIndex(0);

    auto m = Metadata();
    EXPECT_EQ(m["xesam:title"], "Tune");
    EXPECT_EQ(m["xesam:artist"], "Guest");
    EXPECT_EQ(m["xesam:album"], "Bravo");
    EXPECT_EQ(m["xesam:trackNumber"], "3");
    EXPECT_EQ(m["xesam:discNumber"], "2");
    EXPECT_EQ(m["xesam:albumArtist"], "Alpha");
    EXPECT_EQ(m["xesam:genre"], "Jazz");
    EXPECT_EQ(m["xesam:contentCreated"], "1999");
    ASSERT_FALSE(m["mpris:artUrl"].empty());
    const fs::path art = LocalFile(m["mpris:artUrl"]);
    EXPECT_EQ(art.parent_path(), Cache.path() / "kelvaton");
    EXPECT_EQ(FileBytes(art), cover) << "the embedded picture, written once";
    EXPECT_FALSE(QImage(QString::fromStdString(art.string())).isNull()) << "and it opens as a picture";
    EXPECT_EQ(Metadata()["mpris:artUrl"], m["mpris:artUrl"]) << "asked again: the same file";
}

TEST_F(AlbumBusTest, AFolderPictureIsTheCoverButNeverTheBack) {
    const fs::path album = Folder / "lib";
    MakeAudioFile(album / "a.flac", 0.5);
    WriteTags(album / "a.flac", {"Ondas", "Mar", "Agua", "1"});
    std::ofstream(album / "back.jpg", std::ios::binary) << Picture("JPG", Qt::blue);
    const std::string front = Picture("JPG", Qt::green);
    // The upper-case extension checks that the picture is found whatever its case.
    std::ofstream(album / "Cover.JPG", std::ios::binary) << front;
    AddDir(album);
    ASSERT_EQ(Form->Playlist().Count(), 1);
    Form->SetPlayIndex(0);
    auto m = Metadata();
    EXPECT_EQ(m["xesam:trackNumber"], "1");
    ASSERT_FALSE(m["mpris:artUrl"].empty());
    // A picture beside the song is offered under its own path, not as a copy in the cache.
    EXPECT_EQ(LocalFile(m["mpris:artUrl"]), album / "Cover.JPG");

    // Now back.jpg is the only picture left in the folder.
    fs::remove(album / "Cover.JPG");
    Form->Playlist().SetField(0, PlaylistField::Title, "Ondas again"); // a new description is built
    EXPECT_EQ(Metadata().count("mpris:artUrl"), 0u) << "the back is no cover";
}

// A song without tags: the desktop gets its file name as the title, and no stand-in artist or album.
TEST_F(AlbumBusTest, AnUntaggedSongIsKnownByItsFileNameAlone) {
    WriteSineWav(Folder / "lib" / "plain.wav", 44100, 2, 16, 0.5);
    AddDir(Folder / "lib");
    ASSERT_EQ(Form->Playlist().Count(), 1);
    EXPECT_EQ(Form->Playlist().Row(0).Artist, "plain.wav") << "the list keeps its own texts";
    EXPECT_EQ(Form->Playlist().Row(0).Album, "Ismeretlen");
    Form->SetPlayIndex(0);
    auto m = Metadata();
    EXPECT_EQ(m["xesam:title"], "plain.wav");
    // count() tells a missing key from an empty one; m[...] would insert the key and return "" for
    // both.
    EXPECT_EQ(m.count("xesam:artist"), 0u);
    EXPECT_EQ(m.count("xesam:album"), 0u);
    EXPECT_EQ(m.count("mpris:artUrl"), 0u);
}

} // namespace
} // namespace kelvaton::test

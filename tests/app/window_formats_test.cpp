// A user's music as it is today, through the real window: every format the decoder plays is added,
// with the tags today's taggers and encoders write; the list's menu switches back to MP3 and WAV with
// their ID3v1 and Latin ID3v2.3 texts alone.

#include "WindowFixture.h"
#include "support/TaggedFiles.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <fstream>
#include <sstream>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

class FormatsTest : public WindowTest {
protected:
    void SetUp() override { Open(); }
    fs::path Lib(const std::string& rel) const { return Folder / "lib" / rel; }
    void AddDir() {
        Dialogs.FolderAnswers = {QString::fromStdString((Folder / "lib").string())};
        Form->btnAdd->click();
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            out.push_back(e.Path);
        return out;
    }
    const PlaylistEntry& RowOf(const fs::path& path) const {
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            if (e.Path == path.string())
                return e;
        throw std::runtime_error("no row for " + path.string());
    }

    // The library: MP3s tagged four ways, a WAV, and one file of each other format with its own
    // kind of tag; upper-case extensions and non-ASCII names among them.
    void MakeLibrary() {
        MakeAudioFile(Lib("a/01 Første snø.mp3"));
        WriteMp3Tags(Lib("a/01 Første snø.mp3"), {"Første snø", "Kari Bremnes", "Svevende", "1/10"},
                     Id3v2Kind::V23Utf16);
        MakeAudioFile(Lib("a/02 Lys.MP3"));
        WriteMp3Tags(Lib("a/02 Lys.MP3"), {"Lys ✓", "Åse Kleveland", "Svevende", "2"}, Id3v2Kind::V24Utf8);
        MakeAudioFile(Lib("b/latin.mp3"));
        WriteMp3Tags(Lib("b/latin.mp3"), {std::string(40, 'x'), "Latin Band", "Latin Album"},
                     Id3v2Kind::V23Latin1);
        MakeAudioFile(Lib("b/v1.mp3"));
        WriteId3v1(Lib("b/v1.mp3"), {"Track 05", "V1 Artist", "V1 Album"});
        MakeAudioFile(Lib("top.wav"));
        const std::pair<const char*, TagTexts> others[] = {
            {"c/Ondas.FLAC", {"Ondas", "Mar Azul", "Agua", "1"}},
            {"c/vorbis.ogg", {"Noche", "Luna", "Cielo"}},
            {"c/opus.opus", {"Ström", "Fjäll", "Vinter"}},
            {"c/aac.m4a", {"Sol", "Verão", "Praia"}},
            {"c/pack.wv", {"Zeit", "Uhr", "Stunden"}},
            {"c/x.aiff", {"Apple", "Orchard", "Trees"}},
        };
        for (const auto& [name, texts] : others) {
            MakeAudioFile(Lib(name));
            WriteTags(Lib(name), texts);
        }
    }
};

TEST_F(FormatsTest, AddDirAddsEveryFormatMp3FirstThenWavThenTheOthersWithTheirTags) {
    MakeLibrary();
    AddDir();
    const std::vector<std::string> expected = {Lib("a/01 Første snø.mp3"),
                                               Lib("a/02 Lys.MP3"),
                                               Lib("b/latin.mp3"),
                                               Lib("b/v1.mp3"),
                                               Lib("top.wav"),
                                               Lib("c/aac.m4a"),
                                               Lib("c/Ondas.FLAC"),
                                               Lib("c/opus.opus"),
                                               Lib("c/pack.wv"),
                                               Lib("c/vorbis.ogg"),
                                               Lib("c/x.aiff")};
    EXPECT_EQ(Paths(), expected);

    struct Expect {
        const char* File;
        std::string Title, Artist, Album;
    };
    const Expect rows[] = {
        {"a/01 Første snø.mp3", "Første snø", "Kari Bremnes", "Svevende"},  // ID3v2.3 in UTF-16
        {"a/02 Lys.MP3", "Lys ✓", "Åse Kleveland", "Svevende"},             // ID3v2.4 in UTF-8
        {"b/latin.mp3", std::string(30, 'x'), "Latin Band", "Latin Album"}, // the 30-character cut holds
        {"b/v1.mp3", "", "V1 Artist", "V1 Album"}, // "Track 05" gives way, and no other tag has a title
        {"top.wav", "", "top.wav", "Ismeretlen"},
        {"c/Ondas.FLAC", "Ondas", "Mar Azul", "Agua"},
        {"c/vorbis.ogg", "Noche", "Luna", "Cielo"},
        {"c/opus.opus", "Ström", "Fjäll", "Vinter"},
        {"c/aac.m4a", "Sol", "Verão", "Praia"},
        {"c/pack.wv", "Zeit", "Uhr", "Stunden"},
        {"c/x.aiff", "Apple", "Orchard", "Trees"},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.File);
        const PlaylistEntry& row = RowOf(Lib(e.File));
        EXPECT_EQ(row.Title, e.Title);
        EXPECT_EQ(row.Artist, e.Artist);
        EXPECT_EQ(row.Album, e.Album);
        EXPECT_EQ(row.Songs, e.Artist + " - " + e.Title);
    }
    EXPECT_EQ(RowOf(Lib("a/01 Første snø.mp3")).Details.Track, 1u);
    EXPECT_EQ(RowOf(Lib("c/Ondas.FLAC")).Details.Track, 1u);
}

// Where the program's own readers find a text, it stays exactly theirs: the ID3v1 title wins over an
// ID3v2.4 one, and the full tag fills only what is left empty.
TEST_F(FormatsTest, TheOwnReadersTextsComeFirst) {
    const fs::path both = Lib("both.mp3");
    MakeAudioFile(both);
    WriteMp3Tags(both, {"V2 Title", "V2 Artist", "V2 Album"}, Id3v2Kind::V24Utf8);
    {
        TagLib::MPEG::File file(both.c_str());
        TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(true);
        v1->setTitle("V1 Title");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
    }
    AddDir();
    ASSERT_EQ(Form->Playlist().Count(), 1);
    const PlaylistEntry& row = Form->Playlist().Row(0);
    EXPECT_EQ(row.Title, "V1 Title");
    EXPECT_EQ(row.Artist, "V2 Artist") << "the empty ID3v1 artist is filled from the ID3v2.4 tag";
    EXPECT_EQ(row.Album, "V2 Album");
}

TEST_F(FormatsTest, UncheckedTheListIsMp3AndWavWithTheOwnReadersAlone) {
    MakeLibrary();
    QAction* every = Form->findChild<QAction*>("EveryFormat1");
    ASSERT_NE(every, nullptr);
    EXPECT_EQ(every->text(), "Every format and tag");
    EXPECT_TRUE(every->isChecked()) << "checked by default";
    every->trigger();
    EXPECT_FALSE(every->isChecked());
    AddDir();
    const std::vector<std::string> expected = {Lib("a/01 Første snø.mp3"), Lib("a/02 Lys.MP3"),
                                               Lib("b/latin.mp3"), Lib("b/v1.mp3"), Lib("top.wav")};
    EXPECT_EQ(Paths(), expected);
    // The UTF-16 and ID3v2.4 texts are unreadable to the program's own readers: the file name shows.
    EXPECT_EQ(RowOf(Lib("a/01 Første snø.mp3")).Artist, "01 Første snø.mp3");
    EXPECT_EQ(RowOf(Lib("a/01 Første snø.mp3")).Title, "");
    EXPECT_EQ(RowOf(Lib("a/02 Lys.MP3")).Artist, "02 Lys.MP3");
    EXPECT_EQ(RowOf(Lib("a/02 Lys.MP3")).Album, "Ismeretlen");
    EXPECT_TRUE(RowOf(Lib("a/02 Lys.MP3")).Details.Empty());
    EXPECT_EQ(RowOf(Lib("b/latin.mp3")).Title, std::string(30, 'x'));

    // "Add file" offers MP3 and WAV again, exactly as before.
    Form->btnAddFile->click();
    ASSERT_FALSE(Dialogs.FileDialogs.empty());
    EXPECT_EQ(Dialogs.FileDialogs.back().Filter.toStdString(),
              "Audio files (*.Mp3;*.Wav)|*.Mp3;*.Wav|All files|*.*");

    // The choice is kept, and the next start finds it.
    std::ifstream in(Folder / "Kelvaton.Settings");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("every-format-and-tag=0\n"), std::string::npos) << text.str();
    Form.reset();
    Open();
    EXPECT_FALSE(Form->findChild<QAction*>("EveryFormat1")->isChecked());
    EXPECT_FALSE(Form->Playlist().EveryFormatAndTag());
}

TEST_F(FormatsTest, AddFileOffersEveryFormatUnderAudioFiles) {
    Form->btnAddFile->click();
    ASSERT_FALSE(Dialogs.FileDialogs.empty());
    const std::string filter = Dialogs.FileDialogs.back().Filter.toStdString();
    EXPECT_EQ(filter.rfind("Audio files (*.Mp3;*.Wav;", 0), 0u) << filter;
    for (const char* mask : {"*.flac", "*.ogg", "*.opus", "*.m4a", "*.wv", "*.aiff"})
        EXPECT_NE(filter.find(mask), std::string::npos) << mask;
    EXPECT_NE(filter.find("|All files|*.*"), std::string::npos);
}

// "Album" sorts each album into its order of discs and tracks, whichever folders its files lie in;
// the order's numbers survive Save list, Load list and a restart.
TEST_F(FormatsTest, SortByAlbumGivesEachAlbumInTrackOrderAndTheOrderSurvives) {
    struct Song {
        const char* File;
        TagTexts Texts;
    };
    const Song songs[] = {
        {"z/song c.flac", {"B three", "Guest", "Bravo", "3", "Alpha", "1"}},
        {"y/song a.flac", {"B one", "Alpha", "Bravo", "1/9", "Alpha", "1"}},
        {"x/other.flac", {"Beta one", "Beta", "Able", "1"}},
        {"x/song d.flac", {"B disc two", "Alpha", "Bravo", "1", "Alpha", "2"}},
        {"w/song b.ogg", {"B two", "Alpha", "Bravo", "2", "Alpha", "1/2"}},
        {"w/able 2.opus", {"A two", "Alpha", "Able", "02"}},
        {"v/able 1.m4a", {"A one", "Alpha", "Able", "1"}},
    };
    for (const Song& song : songs) {
        MakeAudioFile(Lib(song.File), 0.2);
        WriteTags(Lib(song.File), song.Texts);
    }
    AddDir();
    ASSERT_EQ(Form->Playlist().Count(), 7);
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const PlaylistEntry& e : Form->Playlist().Rows())
            out.push_back(e.Title);
        return out;
    };
    const std::vector<std::string> albumOrder = {"A one",   "A two",      "B one",   "B two",
                                                 "B three", "B disc two", "Beta one"};
    Form->PopupAlbum->trigger();
    EXPECT_EQ(titles(), albumOrder);
    EXPECT_TRUE(Form->PopupAlbum->isChecked());
    EXPECT_FALSE(Form->PopupSorszam->isChecked());
    EXPECT_EQ(Form->Playlist().Row(2).Number, "   3") << "renumbered as by any sort";
    EXPECT_EQ(Form->Playlist().Row(2).LoadNumber, "   6") << "y/song a.flac, the sixth found";

    // Save list, and Load list into an empty list: read order first, then Album again.
    const fs::path saved = Folder / "albums.lst";
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(saved.string())}};
    Form->btnSaveClick();
    Form->Playlist().Clear();
    Dialogs.FileAnswers = {QStringList{QString::fromStdString(saved.string())}};
    Form->btnLoadListClick();
    ASSERT_EQ(Form->Playlist().Count(), 7);
    Form->PopupSorszam->trigger();
    Form->PopupAlbum->trigger();
    EXPECT_EQ(titles(), albumOrder) << "after Load list";

    // Quit and a new start: the last list keeps them too, and the sort's tick comes back.
    Form->PopupSorszam->trigger();
    ASSERT_TRUE(CloseWindow());
    Form.reset();
    Open();
    ASSERT_EQ(Form->Playlist().Count(), 7);
    Form->PopupAlbum->trigger();
    EXPECT_EQ(titles(), albumOrder) << "after a restart";
    ASSERT_TRUE(CloseWindow());
    Form.reset();
    Open();
    EXPECT_TRUE(Form->PopupAlbum->isChecked()) << "the Album sort is the one restored";
}

} // namespace
} // namespace kelvaton::test

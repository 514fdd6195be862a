// Playlist files handed to the running player from the desktop: by a second start (as a file
// manager's "Open With" runs it) and by the session bus's OpenUri. Their songs are appended as the
// buttons add files, the first of them plays, and the entries that are not local files are told.

#include "BusFixture.h"

namespace kelvaton::test {
namespace {

class ListFilesBusTest : public BusTest {
protected:
    std::string Playing() { return Form->Player->FileName(); }
    std::string At(const std::string& name) const { return (Folder / name).string(); }
};

TEST_F(ListFilesBusTest, ASecondStartAndOpenUriBringThePlaylistsSongsAndPlayTheFirst) {
    WriteSineWav(Folder / "one.wav", 44100, 2, 16, 1, 523, 0.5);
    WriteSineWav(Folder / "two.wav", 44100, 2, 16, 1, 660, 0.5);
    std::filesystem::create_directories(Folder / "lists");
    WriteFileBytes(
        Folder / "lists" / "mix.m3u",
        "#EXTM3U\n#EXTINF:1,One\n../one.wav\nhttp://radio.example/s\n#EXTINF:-1,Two\n../two.wav\n");
    WriteFileBytes(Folder / "my list.pls", "[playlist]\nFile3=one.wav\nFile1=two.wav\n");
    Form->Playlist().Append(Row(1));

    // Named relative to the second start's own folder.
    const Reply second =
        Run(QStringLiteral(KELVATON_EXE), {"lists/mix.m3u"}, QString::fromStdString(Folder.path().string()));
    ASSERT_TRUE(second.Ok) << second.Text;
    ASSERT_TRUE(WaitUntil(
        [&] { return Form->Playlist().Count() == 3 && Form->PlayIndex() == 1 && Form->Player->Enabled(); }));
    EXPECT_EQ(Playing(), At("one.wav"));
    EXPECT_EQ(Form->Playlist().Row(2).Path, At("two.wav"));
    EXPECT_EQ(Form->Playlist().Row(2).Number, "   3");
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs.TextsOf("information").empty(); }));
    EXPECT_EQ(Dialogs.TextsOf("information"),
              std::vector<std::string>{"1 entry is not a local file and was skipped."});

    // While the new rows' times are read, files from outside are refused with a message of their
    // own ("Time of songs read ! No load list !"); this step is about what comes after.
    ASSERT_TRUE(WaitUntil([&] {
        const Playlist& list = Form->Playlist();
        for (int i = 0; i < list.Count(); ++i)
            if (list.Row(i).Time == TimePlaceholder)
                return false;
        return !list.Busy();
    }));
    Dialogs.Messages.clear();
    ASSERT_TRUE(Call("OpenUri", {"string:file://" + QString::fromStdString(At("my%20list.pls"))}).Ok);
    ASSERT_TRUE(WaitUntil([&] {
        return Form->Playlist().Count() == 5 && Form->PlayIndex() == 3 && Playing() == At("two.wav");
    })) << Form->Playlist().Count()
        << " rows, row " << Form->PlayIndex() << " plays " << Playing() << "; "
        << (Dialogs.Messages.empty() ? "" : Dialogs.Messages.front().Text);
    EXPECT_EQ(Form->Playlist().Row(4).Path, At("one.wav"));
    EXPECT_EQ(Form->Playlist().Row(3).Artist, "two") << "named as Add file names an untagged file";
    EXPECT_TRUE(Dialogs.Messages.empty());
}

} // namespace
} // namespace kelvaton::test

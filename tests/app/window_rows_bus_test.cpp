// Next and Previous from the desktop after the playing row was removed from the list: Next plays
// the row that followed it, Previous the row before it.

#include "BusFixture.h"

#include <QTableView>

namespace kelvaton::test {
namespace {

// Each song is a 30 s tone appended as a row, so a change of file within a test comes from the bus
// call and not from a song running out.
class RowsBusTest : public BusTest {
protected:
    std::string AddSong(const std::string& name) {
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, 30, 1000, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
        return path.string();
    }
};

TEST_F(RowsBusTest, NextAndPreviousAfterThePlayingRowWasRemoved) {
    const std::string a = AddSong("a.wav"), b = AddSong("b.wav"), c = AddSong("c.wav"), d = AddSong("d.wav");
    // Each pass removes b, so this copy of all four rows puts the list back before the next one.
    const std::vector<PlaylistEntry> rows = Form->Playlist().Rows();
    const struct {
        const char* Member;
        std::string Plays;
    } cases[] = {{"Next", c}, {"Previous", a}};
    for (const auto& step : cases) {
        SCOPED_TRACE(step.Member);
        Form->Playlist().ReplaceAll(rows);
        // Row 1 is b, with a before it and c after it.
        Form->ShowItem(1);
        Form->Guard([&] { Form->LwDblClick(); });
        ASSERT_TRUE(WaitUntil([&] { return Form->Player->Enabled() && Form->Player->FileName() == b; }));
        Form->Guard([&] { Form->Remove1Click(); });
        EXPECT_EQ(Form->Player->FileName(), b) << "it plays on";
        ASSERT_TRUE(Call(step.Member).Ok);
        ASSERT_TRUE(WaitUntil([&] { return Form->Player->FileName() == step.Plays; }));
        // With b gone the list is a, c, d: Next must leave the play index at 1 (c), Previous at 0
        // (a).
        EXPECT_EQ(Form->Playlist().Row(Form->PlayIndex()).Path, step.Plays);
    }
    EXPECT_EQ(Form->Playlist().Row(2).Path, d);
}

} // namespace
} // namespace kelvaton::test

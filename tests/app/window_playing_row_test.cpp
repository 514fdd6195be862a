// The row that plays is marked in the list (bold, a mark by its number), apart from the selection.

#include "PersonFixture.h"

#include <QPushButton>
#include <QTableView>

namespace kelvaton::test {
namespace {

class PlayingRowTest : public PersonTest {
protected:
    // The row drawn bold, -1 when none.
    int MarkedRow() const {
        for (int r = 0; r < Form->Playlist().Count(); ++r)
            if (Form->Lw->model()->data(Form->Lw->model()->index(r, 5), Qt::FontRole).value<QFont>().bold())
                return r;
        return -1;
    }
};

TEST_F(PlayingRowTest, ThePlayingRowIsMarkedWhateverIsSelected) {
    AddTone("a.wav", 0.6, 500);
    AddTone("b.wav", 20, 1500);
    AddTone("c.wav", 20, 3000);
    EXPECT_EQ(MarkedRow(), -1);
    Play(0);
    EXPECT_EQ(MarkedRow(), 0);
    const QModelIndex number = Form->Lw->model()->index(0, 1);
    EXPECT_FALSE(Form->Lw->model()->data(number, Qt::DecorationRole).isNull()) << "a mark beside the number";
    EXPECT_EQ(Form->Lw->model()->data(number, Qt::FontRole).value<QFont>().pixelSize(),
              Form->Lw->font().pixelSize())
        << "bold, at the list's own size";
    // Row 0 ends and row 1 joins it; the selection stays on row 0.
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }));
    EXPECT_EQ(Form->SelectedRows(), std::vector<int>{0});
    ASSERT_TRUE(WaitUntil([&] { return MarkedRow() == 1; }));
    // A double-click on another row, then a click elsewhere: the mark follows what plays.
    Play(2);
    Form->ShowItem(0);
    EXPECT_EQ(MarkedRow(), 2);
    EXPECT_TRUE(Form->Lw->model()->data(Form->Lw->model()->index(1, 1), Qt::DecorationRole).isNull());
    Form->btnPause->click();
    EXPECT_EQ(MarkedRow(), 2) << "paused, the row still plays";
    Form->btnStop->click();
    EXPECT_EQ(MarkedRow(), -1) << "stopped, none plays";
}

} // namespace
} // namespace kelvaton::test

// Sorting through the menu and the find box.

#include "WindowFixture.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace kelvaton::test {
namespace {

// Drives the playlist window through its sort menu and its find box, and checks the row order, the
// selection and what the next run shows. Opening the window comes first in each test, then rows go
// into the playlist, then a menu action or a find text acts on them. SortTest supplies the helpers
// that read one field down the list and look up a menu action by its caption. FindTest builds on
// it with four rows and an opened find box, so its tests can begin with the search text.
class SortTest : public WindowTest {
protected:
    void SetUp() override { Open(); }
    std::vector<std::string> Column(int field) {
        std::vector<std::string> out;
        for (const auto& r : Form->Playlist().Rows())
            out.push_back(r.Field(field));
        return out;
    }
    // The caption must match exactly, capitals included; a caption the menu lacks gives a null
    // pointer.
    QAction* Item(const char* caption) {
        for (QAction* a : Form->PopupMenuRendez->actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }
};

struct SortCase {
    const char* Item;
    // Expected SortKey after the click. It is the number of the list column that holds the field,
    // not the item's place in the menu.
    int Key;
    std::vector<std::string> PathsAfter;
};

TEST_F(SortTest, EachItemSortsByItsHiddenFieldRenumbersAndTicks) {
    // Visible Songs texts are in the opposite order of every hidden field, so sorting by Songs would
    // show up as a wrong order.
    auto make = [](const char* path, const char* artist, const char* title, const char* time,
                   const char* load, const char* songs) {
        PlaylistEntry e;
        e.Path = path;
        e.Artist = artist;
        e.Title = title;
        e.Time = time;
        e.LoadNumber = load;
        // The same wrong number in each row, so the expected 1, 2, 3 can come from the sort's
        // renumbering alone.
        e.Number = "   9";
        e.Songs = songs;
        return e;
    };
    // Artist and Title mix capitals and small letters: ALPHA, beta, Gamma is the order without
    // regard to case, while plain byte order would put Gamma before beta. LoadNumber is compared
    // as text, so "10000" comes before "9999".
    const std::vector<PlaylistEntry> rows = {
        make("/c", "beta", "Zed", ":.", "   2", "a"),
        make("/a", "Gamma", "alpha", TimePlaceholder.c_str(), "10000", "b"),
        make("/b", "ALPHA", "mid", " 3:07.45", "9999", "c"),
    };
    const SortCase cases[] = {
        {"Artist", 2, {"/b", "/c", "/a"}},    {"Title", 3, {"/a", "/b", "/c"}},
        {"Read", 7, {"/c", "/a", "/b"}},      {"Time", 6, {"/a", "/b", "/c"}},
        {"File name", 0, {"/a", "/b", "/c"}},
    };
    for (const auto& c : cases) {
        // Puts back the order /c, /a, /b, so that no case starts from the result of the one
        // before.
        Form->Playlist().ReplaceAll(rows);
        Item(c.Item)->trigger();
        EXPECT_EQ(Column(0), c.PathsAfter) << c.Item;
        EXPECT_EQ(Column(1), (std::vector<std::string>{"   1", "   2", "   3"})) << c.Item;
        // Title, Time and File name give the same path order here; the key and the tick tell these
        // sorts apart.
        EXPECT_EQ(Form->SortKey, c.Key);
        for (QAction* a : Form->PopupMenuRendez->actions())
            EXPECT_EQ(a->isChecked(), a == Item(c.Item)) << c.Item << " / " << a->text().toStdString();
    }
}

// Whatever the field, the entry the user chose stays the selected and current row, wherever the
// sort puts it; a list without a selection stays without one.
TEST_F(SortTest, TheChosenEntryStaysSelectedWhereverItMoves) {
    std::vector<PlaylistEntry> rows = {Row(1, "beta", "Zed"), Row(2, "Gamma", "alpha"),
                                       Row(3, "ALPHA", "mid")};
    rows[0].Path = "/c";
    rows[1].Path = "/a";
    rows[2].Path = "/b";
    rows[0].LoadNumber = "   2";
    rows[1].LoadNumber = "10000";
    rows[2].LoadNumber = "9999";
    struct Case {
        const char* Item;
        int Chosen;     // row selected before the sort, -1 for none
        int ChosenThen; // where that entry stands after it
    };
    // Traced for Title with row 1 chosen: that row is alpha, and the order alpha, mid, Zed puts it
    // at 0. The last case follows cases that selected a row, so it also needs ReplaceAll to drop
    // the old selection.
    const Case cases[] = {
        {"Artist", 1, 2},    {"Title", 1, 0},  {"Read", 1, 1},
        {"File name", 0, 2}, {"Artist", 2, 0}, {"Title", -1, -1},
    };
    for (const auto& c : cases) {
        Form->Playlist().ReplaceAll(rows);
        if (c.Chosen >= 0)
            Form->ShowItem(c.Chosen);
        const std::string chosenPath = c.Chosen >= 0 ? rows[static_cast<std::size_t>(c.Chosen)].Path : "";
        Item(c.Item)->trigger();
        const std::string where = std::string(c.Item) + " with row " + std::to_string(c.Chosen) + " chosen";
        ASSERT_EQ(Form->SelectedRow(), c.ChosenThen) << where;
        if (c.ChosenThen < 0)
            continue;
        EXPECT_EQ(Form->Playlist().Row(c.ChosenThen).Path, chosenPath) << where;
        // Qt keeps the current index apart from the selection, so both have to be moved to the
        // entry's new row.
        EXPECT_EQ(Form->Lw->selectionModel()->currentIndex().row(), c.ChosenThen) << where;
        EXPECT_EQ(Form->Lw->selectionModel()->selectedRows().size(), 1) << where;
    }
}

// After a sort, the find box searches on from the chosen entry and the row saved at quit is that
// entry, so the next run selects it again.
TEST_F(SortTest, FindAndTheNextRunFollowTheChosenEntry) {
    // Sorted, these become alpha, bravo, charlie, delta. All four share one title, so a search
    // that began at the top would stop at alpha and not at bravo.
    for (const char* artist : {"delta", "alpha", "charlie", "bravo"})
        Form->Playlist().Append(Row(Form->Playlist().Count() + 1, artist, "song"));
    Form->ShowItem(3); // bravo, which the sort moves to row 1
    Item("Artist")->trigger();
    ASSERT_EQ(Form->Playlist().Row(Form->SelectedRow()).Artist, "bravo");
    Form->show();
    Form->btnFind->click();
    Form->KeresEdit->setText("song");
    EXPECT_EQ(Form->Playlist().Row(Form->SelectedRow()).Artist, "bravo")
        << "the search starts at the chosen entry, which matches";

    ASSERT_TRUE(CloseWindow());
    Open();
    // Stops the test here when nothing is selected, since -1 is no row to read.
    ASSERT_GE(Form->SelectedRow(), 0);
    EXPECT_EQ(Form->Playlist().Row(Form->SelectedRow()).Artist, "bravo");
    EXPECT_EQ(Form->PlayIndex(), Form->SelectedRow());
}

TEST_F(SortTest, EmptyListDoesNothingAndBusyListIsRefused) {
    Form->btnSort->click();
    EXPECT_TRUE(Dialogs.Messages.empty());
    Form->Playlist().Append(Row(1));
    // Makes the list count as busy, which is the state in which sorting is refused.
    Form->Playlist().SetGauge(2, 1);
    Form->btnSort->click();
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"Time of songs read ! No sort !"});
    EXPECT_FALSE(Form->PopupMenuRendez->isVisible());
}

class FindTest : public SortTest {
protected:
    void SetUp() override {
        // Opens the window first; the rows below need its playlist.
        SortTest::SetUp();
        for (const char* songs :
             {"Abba - Dancing", "Queen - Bohemian", "abba - waterloo", "\xC3\x81rv\xC3\xADz - x"}) {
            PlaylistEntry e = Row(Form->Playlist().Count() + 1);
            e.Songs = songs;
            Form->Playlist().Append(e);
        }
        Form->show();
        Form->btnFind->click();
    }
    // Replaces the whole text in one step, so the search runs once for the full text and not once
    // for each letter.
    void Type(const QString& text) { Form->KeresEdit->setText(text); }
};

// The search looks at the selected row first, then below it, and does not wrap round. From row 2,
// "abba" therefore stays at 2, and "queen", which stands above in row 1, is not found.
TEST_F(FindTest, SearchesFromTheSelectionDownwards) {
    EXPECT_TRUE(Form->KeresEdit->isVisible());
    Type("abba");
    EXPECT_EQ(Form->SelectedRow(), 0);
    Type("abba - w");
    EXPECT_EQ(Form->SelectedRow(), 2);
    Type("abba");
    EXPECT_EQ(Form->SelectedRow(), 2) << "an already matching row stays selected";
    Type("queen");
    EXPECT_EQ(Form->SelectedRow(), 2) << "no match at or after the selection leaves it";
    // An empty text goes back to the top row, unlike a search that would stay on the selected one.
    Type("");
    EXPECT_EQ(Form->SelectedRow(), 0);
}

TEST_F(FindTest, TypedLettersBecomeLowerCaseAndAccentedCapitalsNeverMatch) {
    Form->KeresEdit->setFocus();
    Form->KeresEdit->insert("QUEEN");
    EXPECT_EQ(Form->KeresEdit->text(), "queen");
    EXPECT_EQ(Form->SelectedRow(), 1);
    // Clearing selects row 0. Staying there after the next insert shows that row 3 was not found,
    // although it begins with the very bytes inserted.
    Form->KeresEdit->clear();
    Form->KeresEdit->insert(QString::fromUtf8("\xC3\x81rv"));
    EXPECT_EQ(Form->SelectedRow(), 0) << "only A ... Z are lowered in the rows";
}

TEST_F(FindTest, PageDownFindsTheNextMatchAndEscapeCloses) {
    Type("abba");
    // Page Down starts below the selected row, otherwise it would find row 0 again and never move
    // on.
    Form->KeresEditKeyUp(Qt::Key_PageDown);
    EXPECT_EQ(Form->SelectedRow(), 2);
    Form->ShowItem(3);
    Form->KeresEditKeyUp(Qt::Key_PageDown);
    EXPECT_EQ(Form->SelectedRow(), 3) << "nothing happens on the last row";
    Form->KeresEditKeyUp(Qt::Key_Escape);
    EXPECT_TRUE(Form->KeresEdit->isHidden());
    Form->btnFind->click();
    EXPECT_EQ(Form->KeresEdit->text(), "abba") << "the text stays from one use to the next";
}

TEST_F(FindTest, OpenedAgainItsTextIsSelectedSoTypingReplacesIt) {
    // Numbers 5 and 6 count from one; the rows stand at indexes 4 and 5, which is why the last
    // check expects 5.
    Form->Playlist().Append(Row(5, "sine", "ondas"));
    Form->Playlist().Append(Row(6, "ticho", "ticho"));
    QTest::keyClicks(Form->KeresEdit, "sineondas");
    EXPECT_EQ(Form->KeresEdit->text(), "sineondas");
    QTest::keyClick(Form->KeresEdit, Qt::Key_Escape);
    EXPECT_FALSE(Form->KeresEdit->isVisible());
    Form->btnFind->click();
    EXPECT_EQ(Form->KeresEdit->text(), "sineondas") << "the text is kept from one use to the next";
    // The first key replaces the selected text. Without that selection the box would hold
    // "sineondasticho".
    QTest::keyClicks(Form->KeresEdit, "ticho");
    EXPECT_EQ(Form->KeresEdit->text(), "ticho");
    EXPECT_EQ(Form->SelectedRows(), std::vector<int>{5});
}

} // namespace
} // namespace kelvaton::test

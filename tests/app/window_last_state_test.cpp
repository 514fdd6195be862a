// "Kelvaton.Last": written by one run, applied by the next.

#include "WindowFixture.h"
#include "app/LastState.h"
#include "app/Pictures.h"
#include "playlist/PlaylistFile.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

namespace kelvaton::test {
namespace {

// Puts the list and state files into Folder before Open(), so that the window finds them at
// start-up and the tests can read the outcome from its widgets.
class LastStateTest : public WindowTest {
protected:
    // Writes Row(1) to Row(rows), so the window's zero-based row 5 holds Row(6).
    void WriteList(int rows) {
        std::vector<PlaylistEntry> list;
        for (int i = 1; i <= rows; ++i)
            list.push_back(Row(i));
        WriteRows(Folder / "Kelvaton.List", list);
    }
    // A base record whose slider positions are the ones a new window already has; each test then
    // changes just the field it is about.
    LastState Creation() {
        LastState s;
        s.EqPos.fill(-100);
        s.MasterPos = -10;
        return s;
    }
    // Returns the texts of all checked entries in menu order, so comparing the whole vector also
    // catches a second tick left behind.
    std::vector<std::string> Ticked() {
        std::vector<std::string> out;
        for (QAction* a : Form->PopupMenuRendez->actions())
            if (a->isChecked())
                out.push_back(a->text().toStdString());
        return out;
    }
};

TEST(LastStateRecord, LayoutIsSixtyLittleEndianBytes) {
    LastState s;
    s.EqPos = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -400};
    s.MasterPos = -55;
    s.SelIndex = 0x01020304;
    s.SortKey = 7;
    s.EqEnabled = 1;
    s.SoundEnabled = 0;
    s.VolLock = 1;
    s.LoopFlag = 1;
    s.ScopeMode = 2;
    const std::string bytes = EncodeLastState(s);
    ASSERT_EQ(bytes.size(), 60u);
    // Ten 4-byte positions fill bytes 0 to 39, so offset 36 is the last of them; -400 is
    // 0xFFFFFE70, stored low byte first.
    EXPECT_EQ(bytes.substr(36, 4), std::string("\x70\xFE\xFF\xFF", 4)); // -400
    EXPECT_EQ(bytes.substr(44, 4), std::string("\x04\x03\x02\x01", 4));
    // The four one-byte flags sit at 52 to 55 and ScopeMode at 56 to 59. The explicit length is
    // needed because the literal contains zero bytes, at which the string would otherwise end.
    EXPECT_EQ(bytes.substr(52, 8), std::string("\x01\x00\x01\x01\x02\x00\x00\x00", 8));
    EXPECT_EQ(DecodeLastState(bytes), s);
}

TEST_F(LastStateTest, ARunsSettingsComeBackInTheNextRun) {
    WriteList(10);
    Open();
    Form->EqSliders[0]->setValue(-400);
    Form->EqSliders[9]->setValue(-7);
    Form->trkMasterVol->setValue(-63);
    Form->btnEqOnOff->click();
    Form->btnSoundOnOff->click();
    Form->btnVolLock->click();
    Form->btnLoop->click();
    Form->PopupSorszam->trigger();
    Form->ShowItem(5);
    ASSERT_TRUE(CloseWindow());
    // The state is read only after CloseWindow() has succeeded, since the dereference needs a file
    // to be there.
    const LastState saved = *ReadLastState(Folder / "Kelvaton.Last");
    EXPECT_EQ(saved.ScopeMode, 1) << "the start-up puts the right spectrum into bars";

    Open();
    EXPECT_EQ(Form->EqSliders[0]->value(), -400);
    EXPECT_EQ(Form->EqSliders[9]->value(), -7);
    EXPECT_EQ(Form->trkMasterVol->value(), -63);
    EXPECT_EQ(Form->lblMasterVol->text(), "63%");
    EXPECT_EQ(Form->lbl[0]->text(), "100");
    EXPECT_EQ(Form->SortKey, 7);
    EXPECT_EQ(Ticked(), std::vector<std::string>{"Read"});
    EXPECT_TRUE(Form->Eq->Enabled());
    EXPECT_FALSE(Form->Mix->Channel(0).Enabled());
    EXPECT_TRUE(Form->VolLock);
    EXPECT_TRUE(Form->Player->Loop());
    EXPECT_EQ(PictureName(Form->btnEqOnOff->icon()), "EqBe");
    EXPECT_EQ(PictureName(Form->btnSoundOnOff->icon()), "SoundKi");
    EXPECT_EQ(PictureName(Form->btnVolLock->icon()), "LockBe");
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopBe");
    EXPECT_EQ(Form->SelectedRow(), 5);
    EXPECT_EQ(Form->PlayIndex(), 5);
    // Applying the state must leave the stored record as it was.
    EXPECT_EQ(ReadLastState(Folder / "Kelvaton.Last"), saved);
}

TEST_F(LastStateTest, RowZeroRestoresNeitherSelectionNorPlayIndex) {
    WriteList(10);
    LastState s = Creation();
    s.SelIndex = 0;
    WriteLastState(Folder / "Kelvaton.Last", s);
    Open();
    // Index 0 is treated like no selection, and PlayIndex is 0 here without being restored.
    EXPECT_EQ(Form->SelectedRow(), -1);
    EXPECT_EQ(Form->PlayIndex(), 0);
    // With ten rows the valid indexes are 0 to 9, so 10 is the first one past the end.
    for (int beyond : {10, 99, -1}) {
        s.SelIndex = beyond;
        WriteLastState(Folder / "Kelvaton.Last", s);
        Open();
        EXPECT_EQ(Form->SelectedRow(), -1) << beyond;
    }
}

TEST_F(LastStateTest, CreationPositionsRunNoEqChange) {
    WriteLastState(Folder / "Kelvaton.Last", Creation());
    Open();
    // Setting a QSlider to the value it already has emits no valueChanged, so the label keeps its
    // initial text instead of showing 25.
    EXPECT_EQ(Form->lbl[3]->text(), "100");
    EXPECT_EQ(PictureName(Form->btnResetEq->icon()), "EqValt");
    EXPECT_EQ(Form->Eq->Channels()[2].Coeficient(), 0.0);
    // Going to -101 and back makes two real changes, so the handler runs; -100 of a range of 400
    // then reads as 25.
    Form->EqSliders[3]->setValue(-101);
    Form->EqSliders[3]->setValue(-100);
    EXPECT_EQ(Form->lbl[3]->text(), "25");
}

TEST_F(LastStateTest, OutOfRangePositionsAreLimitedBySliders) {
    LastState s = Creation();
    s.EqPos[1] = -1000;
    s.MasterPos = 50;
    WriteLastState(Folder / "Kelvaton.Last", s);
    Open();
    // QSlider clamps a value to its range: -1000 becomes the minimum -400, and a master position
    // of 50 becomes the maximum 0.
    EXPECT_EQ(Form->EqSliders[1]->value(), -400);
    EXPECT_EQ(Form->trkMasterVol->value(), 0);
}

TEST_F(LastStateTest, SortKeyTicks) {
    // Key 1 is the case with no matching menu entry, so nothing at all may be ticked.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {7, {"Read"}}, {1, {}}, {2, {"Artist"}}, {6, {"Time"}}, {0, {"File name"}}};
    for (const auto& [key, ticked] : cases) {
        LastState s = Creation();
        s.SortKey = key;
        WriteLastState(Folder / "Kelvaton.Last", s);
        Open();
        EXPECT_EQ(Ticked(), ticked) << key;
    }
}

TEST_F(LastStateTest, NoFileGivesFileNameTickedAndCreationPictures) {
    Open();
    // A missing file gives the same tick as a stored key of 0, and unlike a short file it doesn't
    // cut start-up off.
    EXPECT_EQ(Ticked(), std::vector<std::string>{"File name"});
    EXPECT_EQ(PictureName(Form->btnSoundOnOff->icon()), "SoundBe");
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopKi");
}

TEST_F(LastStateTest, AShortFileIsAnErrorAndTheWindowStillOpens) {
    // 59 bytes is one less than the record needs, the closest length that must be refused.
    WriteFileBytes(Folder / "Kelvaton.Last", std::string(59, '\0'));
    Open();
    ASSERT_EQ(Dialogs.TextsOf("error").size(), 1u);
    EXPECT_NE(Dialogs.TextsOf("error")[0].find("Kelvaton.Last"), std::string::npos);
    EXPECT_EQ(Ticked(), std::vector<std::string>{"Read"}) << "the rest of start-up was skipped";
}

TEST_F(LastStateTest, ALongerFileUsesItsFirstSixtyBytes) {
    LastState s = Creation();
    s.LoopFlag = 1;
    // LoopFlag lies at byte 55, inside the first sixty, so it must still take effect with extra
    // bytes after the record.
    WriteFileBytes(Folder / "Kelvaton.Last", EncodeLastState(s) + "trailing junk");
    Open();
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());
    EXPECT_TRUE(Form->Player->Loop());
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopBe");
}

} // namespace
} // namespace kelvaton::test

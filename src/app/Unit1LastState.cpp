// TForm1: writing and applying "Kelvaton.Last".

#include "app/LastState.h"
#include "app/Unit1.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioPlayer.h"
#include "eq/ALGraphicEqualizer.h"

#include <QPushButton>
#include <QSlider>

namespace kelvaton {

std::filesystem::path TForm1::LastStateFile() const {
    return Options.StateFolder / "Kelvaton.Last";
}

// Takes each value from the live control or player, so StartLoad must put back whatever is added
// here.
void TForm1::QuitSave() {
    LastState s;
    for (int i = 0; i < 10; ++i)
        s.EqPos[static_cast<std::size_t>(i)] = EqSliders[i]->value();
    s.MasterPos = trkMasterVol->value();
    s.SelIndex = SelectedRow();
    s.SortKey = SortKey;
    s.EqEnabled = Eq->Enabled() ? 1 : 0;
    // Only the main channel's switch is kept; StartLoad gives the fade channel the same one.
    s.SoundEnabled = PlayerChannel().Enabled() ? 1 : 0;
    s.VolLock = VolLock ? 1 : 0;
    s.LoopFlag = Player->Loop() ? 1 : 0;
    s.ScopeMode = static_cast<std::uint8_t>(SLScope2->ChannelMode());
    WriteLastState(LastStateFile(), s);
}

void TForm1::StartLoad() {
    // With no stored state the block below is skipped, and the ticks and pictures at the end show
    // the current values.
    const std::optional<LastState> stored = ReadLastState(LastStateFile());
    int restoredRow = -1;
    if (stored) {
        // A slider limits the value to its range; each one that moves runs EqChange.
        for (int i = 0; i < 10; ++i)
            EqSliders[i]->setValue(stored->EqPos[static_cast<std::size_t>(i)]);
        trkMasterVol->setValue(stored->MasterPos);
        // The list must be filled before this runs. With 5 rows, 1 to 4 are taken; -1, 0 and 5
        // leave the play index alone.
        if (stored->SelIndex > 0 && stored->SelIndex < List.Count()) {
            restoredRow = stored->SelIndex;
            FTransport.SetPlayIndex(restoredRow);
        }
        SortKey = stored->SortKey;
        Eq->SetEnabled(stored->EqEnabled != 0);
        PlayerChannel().SetEnabled(stored->SoundEnabled != 0);
        FadeChannel().SetEnabled(PlayerChannel().Enabled());
        VolLock = stored->VolLock != 0;
        Player->SetLoop(stored->LoopFlag != 0);
        // Checked before the cast: a stored 3 leaves the scope's mode as it was.
        if (stored->ScopeMode <= 2)
            SLScope2->SetChannelMode(static_cast<TSLScopeChannelMode>(stored->ScopeMode));
    }
    TickSortItem(SortKey);
    if (restoredRow >= 0)
        ShowItem(restoredRow);
    // The pictures are set from the state now in force, not from the stored bytes, so they match
    // it either way.
    SetPicture(btnSoundOnOff, PlayerChannel().Enabled() ? "SoundBe" : "SoundKi");
    SetPicture(btnVolLock, VolLock ? "LockBe" : "LockKi");
    SetPicture(btnEqOnOff, Eq->Enabled() ? "EqBe" : "EqKi");
    SetPicture(btnLoop, Player->Loop() ? "LoopBe" : "LoopKi");
}

} // namespace kelvaton

#pragma once
// The right-click menu of the equalizer's band sliders:
//
//   the built-in presets (Flat first, then the genre curves)
//   ----
//   the user's own presets (saved or imported), in the order they were added
//   ----
//   "Save preset…"    the ten sliders as they stand, under a name the user types
//   "Delete preset"   a submenu of the user's presets; asks before deleting
//   "Import…"         a Winamp .eqf library (every preset in it) or a classic .preset file
//   ----
//   "Limit peaks"     checked: the equalizer limits instead of clamping (kept in Kelvaton.Settings)
//
// Choosing a preset moves the ten sliders as the user would, one after another, so EqChange, the band
// labels and the last-state record follow; a curve that is not flat also turns the equalizer on when
// it is off, as its button would, so that what was chosen is heard. A preset marks itself checked
// while the sliders stand where it puts them.
//
// The user's presets live in $XDG_CONFIG_HOME/kelvaton/equalizer-presets (EqualizerPreset.h says
// how), read each time the menu opens and written at once when one is saved, deleted or imported. No
// file yet is no preset yet; a file that cannot be read or written is reported in the error box.
//
// Main thread only. Every action runs through the window's Guard.

#include "eq/EqualizerPreset.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace kelvaton {

class TForm1;

class EqualizerPresetMenu : public QObject {
    Q_OBJECT
public:
    // Hooks the menu to the ten band sliders of `form`. `limitChanged` runs after "Limit peaks" was
    // switched (the window keeps its settings).
    EqualizerPresetMenu(TForm1& form, std::function<void()> limitChanged);

    QMenu* Menu() const { return FMenu; }
    QAction *SavePreset1, *Import1, *LimitPeaks1;
    QMenu* DeletePreset1;

    // Where the user's presets are kept.
    static std::filesystem::path PresetsFile();

    // Reads the user's presets again and lays out the menu with them; runs as the menu opens.
    void Refresh();
    // The menu's items, for the window and tests.
    void Choose(const EqualizerPreset& preset);
    void SavePresetClick();
    void DeletePresetClick(const std::string& name);
    void ImportClick();
    void LimitPeaksClick(bool on);

    // The user's presets as last read or written.
    const std::vector<EqualizerPreset>& UserPresets() const { return User; }

private:
    std::vector<EqualizerPreset> ReadUserPresets() const;
    void WriteUserPresets(const std::vector<EqualizerPreset>& presets);
    // Adds or replaces (same name) the presets in the user's list and writes it.
    void KeepPresets(const std::vector<EqualizerPreset>& presets);
    QAction* PresetAction(const EqualizerPreset& preset, const BandPositions& now);
    BandPositions SliderPositionsNow() const;

    TForm1& Form;
    std::function<void()> LimitChanged;
    QMenu* FMenu;
    QAction* UserTop;             // the separator above the user's presets
    QAction* ToolsTop;            // the separator above "Save preset…"
    std::vector<QAction*> Listed; // the presets' items, rebuilt by Refresh
    std::vector<EqualizerPreset> User;
};

} // namespace kelvaton

/*
 * Puts accessible names, descriptions and tooltips on the window's widgets in two passes: fixed
 * texts first, then texts built from what the equalizer and master volume labels show at that
 * moment. The second pass can run alone after a slider moves. It reads the labels, not the slider
 * positions, so they must be up to date before the call. Nothing is kept here; each pass
 * overwrites the widgets' earlier texts.
 */
#include "app/ControlNames.h"

#include "app/Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableView>

namespace kelvaton {
namespace {

// An empty description, left out or passed as such, falls back to the tooltip text, so a label
// without text still leaves its control described.
void Name(QWidget* w, const QString& name, const QString& tip, const QString& description = {}) {
    w->setAccessibleName(name);
    w->setToolTip(tip);
    w->setAccessibleDescription(description.isEmpty() ? tip : description);
}

// The band labels under the sliders, spelt out: "1K" reads "1 kHz".
QString BandFrequency(const QString& caption) {
    // Only a capital K at the end counts as kilo: "16K" gives "16 kHz", while "310" gives "310
    // Hz".
    return caption.endsWith('K') ? caption.chopped(1) + " kHz" : caption + " Hz";
}

} // namespace

void NameControls(TForm1& f) {
    Name(f.btnAddFile, "Add file", "Add songs to the list");
    Name(f.btnAdd, "Add dir", "Add every song of a folder and its subfolders");
    Name(f.btnSort, "Sort", "Sort the list");
    Name(f.btnFind, "Find", "Find a song in the list (Ctrl+F)");
    Name(f.btnLoadList, "Load list", "Replace the list with a saved one");
    Name(f.btnSave, "Save list", "Save the list to a file");
    Name(f.btnClear, "Clear list", "Remove every song from the list");
    Name(f.btnQuit, "Quit", "Quit Kelvaton");

    Name(f.lblKezd, "Elapsed time", "Time played of the song");
    Name(f.lblVeg, "Remaining time", "Time left of the song");
    Name(f.TrackTime, "Position",
         "Position in the song: click or drag to go there (Left and Right in the list: 5 s)");
    Name(f.Lw, "Playlist",
         "The songs; double-click or Enter plays one (Ctrl+Right, Ctrl+Left: next, previous)");
    Name(f.KeresEdit, "Find", "Type part of a song's name; Page Down finds the next");
    Name(f.PBar, "Reading song times", "Progress of the songs being read");

    Name(f.btnEqOnOff, "Equalizer on/off", "Switch the equalizer on or off");
    Name(f.btnResetEq, "Reset equalizer", "Set every band and the master volume back to their start");
    Name(f.btnSoundOnOff, "Mute", "Mute or unmute the sound");
    Name(f.btnVolLock, "Lock left and right", "Move the left and right volume together");
    Name(f.btnPlay, "Play", "Play");
    Name(f.btnPause, "Pause", "Pause or resume");
    Name(f.btnStop, "Stop", "Stop");
    Name(f.btnLoop, "Loop", "Repeat the song");

    Name(f.trkBalVol, "Left volume", "Volume of the left output channel");
    Name(f.trkJobbVol, "Right volume", "Volume of the right output channel");
    Name(f.BalVU, "Left VU level", "Average level of the left channel");
    Name(f.JobbVU, "Right VU level", "Average level of the right channel");
    Name(f.BalPPM, "Left PPM peak level", "Peak level of the left channel");
    Name(f.JobbPPM, "Right PPM peak level", "Peak level of the right channel");
    Name(f.SLScope1, "Left spectrum", "Frequency spectrum of the left channel");
    Name(f.SLScope2, "Right spectrum", "Frequency spectrum of the right channel");
    // The numbering runs opposite to the spectrum pair: here the higher number, 4, is the left
    // channel and 3 the right.
    Name(f.SLScope4, "Left waveform", "Waveform of the left channel");
    Name(f.SLScope3, "Right waveform", "Waveform of the right channel");
    DescribeGains(f);
}

// One index ties together a band's caption, slider and gain label, so the three arrays must keep
// the same order and hold at least ten entries. With caption "60" and gain "3", the slider is
// named "Equalizer 60 Hz", its tooltip reads "Gain of the 60 Hz band: 3" and its description "Gain
// 3".
void DescribeGains(TForm1& f) {
    for (int i = 0; i < 10; ++i) {
        const QString band = BandFrequency(f.lblEq[i]->text());
        Name(f.EqSliders[i], "Equalizer " + band, "Gain of the " + band + " band: " + f.lbl[i]->text(),
             "Gain " + f.lbl[i]->text());
    }
    // The description is the bare label text, since the name already says which control it is.
    Name(f.trkMasterVol, "Master volume", "Master volume: " + f.lblMasterVol->text(), f.lblMasterVol->text());
}

} // namespace kelvaton

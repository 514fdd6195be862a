#!/usr/bin/env bash
# The real player read through AT-SPI, as a screen reader reads it, under Xvfb: every control of the
# window has its own name (and the sliders, level bars and scopes a description), and the list's
# rows can be read cell by cell.
# Usage: accessible_names.sh PATH/TO/kelvaton
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/kelvaton" >&2; exit 2; }
exe=$(realpath "$1")

e2e_begin
app="$E2E_WORK/app"
mkdir -p "$app"
cp "$exe" "$app/kelvaton"

# Two rows in the last-list file: eight lines each (path, number, artist, title, album, songs,
# time, load number), CR LF.
row() { printf '%s\r\n' "$app/$1.mp3" "   $2" "$3" "$4" "Ismeretlen" "$3 - $4" " 0:01.00" "   $2"; }
{ row one 1 Delta One; row two 2 Alpha Two; } >"$app/Kelvaton.List"

start_x
# Qt serves AT-SPI on the accessibility bus, which the session bus starts on demand.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
start_app "$app"

tree="$E2E_WORK/tree.txt"
/usr/bin/python3 "$E2E_HERE/atspi_tree.py" "$APP_PID" 60 >"$tree" 2>"$E2E_WORK/atspi.log" ||
  fail "reading the window through AT-SPI: $(cat "$E2E_WORK/atspi.log")"
log "read $(wc -l <"$tree") objects and cells through AT-SPI"

# has_object ROLE NAME [DESCRIPTION]: the tree holds an object of that role and name (and, when
# given, a description starting with DESCRIPTION).
has_object() {
  awk -F'\t' -v role="$1" -v name="$2" -v desc="${3:-}" \
    '$1 == "object" && $2 == role && $3 == name && index($4, desc) == 1 { found = 1 } END { exit !found }' "$tree"
}

# Control, its role, its name, the beginning of its description.
while IFS='|' read -r control role name desc; do
  has_object "$role" "$name" "$desc" || fail "$control: no $role named \"$name\" (description \"$desc\")"
done <<'TABLE'
btnAddFile|push button|Add file|Add songs
btnAdd|push button|Add dir|Add every song
btnSort|push button|Sort|Sort the list
btnFind|push button|Find|Find a song
btnLoadList|push button|Load list|Replace the list
btnSave|push button|Save list|Save the list
btnClear|push button|Clear list|Remove every song
btnQuit|push button|Quit|Quit Kelvaton
btnEqOnOff|push button|Equalizer on/off|Switch the equalizer
btnResetEq|push button|Reset equalizer|Set every band
btnSoundOnOff|push button|Mute|Mute or unmute
btnVolLock|push button|Lock left and right|Move the left and right
btnPlay|push button|Play|Play
btnPause|push button|Pause|Pause or resume
btnStop|push button|Stop|Stop
btnLoop|push button|Loop|Repeat the song
TrackTime|slider|Position|Position in the song
Eq0|slider|Equalizer 30 Hz|Gain 100
Eq1|slider|Equalizer 60 Hz|Gain 100
Eq2|slider|Equalizer 180 Hz|Gain 100
Eq3|slider|Equalizer 400 Hz|Gain 100
Eq4|slider|Equalizer 600 Hz|Gain 100
Eq5|slider|Equalizer 1 kHz|Gain 100
Eq6|slider|Equalizer 2 kHz|Gain 100
Eq7|slider|Equalizer 4 kHz|Gain 100
Eq8|slider|Equalizer 6 kHz|Gain 100
Eq9|slider|Equalizer 8 kHz|Gain 100
trkMasterVol|slider|Master volume|10%
trkBalVol|slider|Left volume|Volume of the left
trkJobbVol|slider|Right volume|Volume of the right
BalVU|filler|Left VU level|Average level of the left
JobbVU|filler|Right VU level|Average level of the right
BalPPM|filler|Left PPM peak level|Peak level of the left
JobbPPM|filler|Right PPM peak level|Peak level of the right
SLScope1|filler|Left spectrum|Frequency spectrum of the left
SLScope2|filler|Right spectrum|Frequency spectrum of the right
SLScope4|filler|Left waveform|Waveform of the left
SLScope3|filler|Right waveform|Waveform of the right
lblKezd|label|Elapsed time|Time played
lblVeg|label|Remaining time|Time left
Lw|table|Playlist|The songs
TABLE

# The rows: the visible "No.", "Songs" and "Time" cells of both rows.
has_cell() {
  awk -F'\t' -v r="$1" -v c="$2" -v text="$3" '$1 == "cell" && $2 == r && $3 == c && $4 == text { found = 1 }
    END { exit !found }' "$tree"
}
while IFS='|' read -r r c text; do
  has_cell "$r" "$c" "$text" || fail "row $r, column $c: no cell \"$text\""
done <<'CELLS'
0|1|   1
0|5|Delta - One
0|6| 0:01.00
1|1|   2
1|5|Alpha - Two
CELLS
log "every control named, the rows readable"

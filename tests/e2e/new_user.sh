#!/usr/bin/env bash
# A new user's first two sessions with the real player, driven by mouse and keys on a real window
# under Xvfb, with every step heard at the private sound server's null sink monitor:
#   add a folder, wait for the durations, play by double-click, pause, seek, master and band
#   sliders, mute, sort, save and load a list, find, quit with "Quit ?" answered by the keyboard,
#   start again and hear the restored state play.
# Usage: new_user.sh PATH/TO/kelvaton
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/kelvaton" >&2; exit 2; }
exe=$(realpath "$1")

e2e_begin
app="$E2E_WORK/app"
music="$E2E_WORK/music"
mkdir -p "$app" "$music/sub"
cp "$exe" "$app/kelvaton"

# --- The music: one tone per file, so what is heard tells which file and where in it -----------
log "making the music"
tone() { sox -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$3" vol 0.5; }
tone "$E2E_WORK/one.wav" 12 523 && lame --quiet -b 128 --ta Delta --tt One "$E2E_WORK/one.wav" "$music/b_one.mp3"
tone "$E2E_WORK/two.wav" 15 659 && lame --quiet -b 128 --ta Alpha --tt Two "$E2E_WORK/two.wav" "$music/sub/a_two.mp3"
# c_three: 10 s of 600 Hz, then 50 s of 2000 Hz; a seek to its middle is heard as the change.
tone "$E2E_WORK/low.wav" 10 600 && tone "$E2E_WORK/high.wav" 50 2000
sox "$E2E_WORK/low.wav" "$E2E_WORK/high.wav" "$music/c_three.wav"
tone "$music/sub/d_four.wav" 44 1000

# The player at 10 % master plays a 0.5 tone at 0.05; the device volume stays at the 100 % set here.
pactl set-sink-volume kelvaton_null 65536
start_x
start_recorder

# --- Window positions (client pixels of the 534 x 291 main window) -------------------------------
BTN_Y=16
ADD_DIR=101 SORT=165 FIND=229 LOAD_LIST=293 SAVE_LIST=357 QUIT=485
PIC_Y=281
EQ_ON_OFF=290 SOUND_ON_OFF=336 PLAY=386 PAUSE=409
row_y() { echo $((64 + 15 * $1)); }      # centre of list row i (15-pixel rows under a 17-pixel header)
TRACK_Y=30 TRACK_X0=52 TRACK_W=418        # the position bar
# Centre of a vertical slider's handle at fraction f of its travel (0 = top = minimum).
handle_y() { awk -v f="$1" 'BEGIN { printf "%d", 204 + f * 67 + 0.5 }'; }
MASTER_X=255
EQ6_X=159 # the 2 kHz band

# --- Lists: eight lines per row, CR LF ------------------------------------------------------------
# field FILE ROW N: field N (0 = path ... 7 = load number) of row ROW.
field() { sed -n "$(($2 * 8 + $3 + 1))p" "$1" | tr -d '\r'; }
rows_of() { echo $(($(wc -l <"$1") / 8)); }
# row_of_path FILE NAME: sets ROW to the index of the row of file NAME in list FILE.
row_of_path() {
  local r
  for ((r = 0; r < $(rows_of "$1"); r++)); do
    [[ "$(field "$1" "$r" 0)" == */"$2" ]] && { ROW=$r; return; }
  done
  fail "$2 is not in $1"
}
# seconds_of FILE ROW: sets SECS to the row's measured duration in seconds (" 0:12.04" -> 12.04).
seconds_of() {
  local t
  t=$(field "$1" "$2" 6)
  [[ "$t" =~ ^\ ?([0-9]+):([0-9]{2})\.([0-9]{2})$ ]] || fail "row $2 of $1 has no duration: '$t'"
  SECS="$((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]})).${BASH_REMATCH[3]}"
}

# save_list FILE: "Save list"; while the duration scan still runs the list is busy and an
# information box says so: it is answered and the button pressed again.
save_list() {
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    click_at $SAVE_LIST $BTN_Y
    # A click that lands while the folder dialog's window is still going away can be lost with it:
    # when nothing answers it, the button is pressed again.
    if ! wait_quietly 10 has_other_window; then
      log "Save list: nothing answered the click; pressing it again"
      continue
    fi
    if has_named_window '^Save As'; then
      answer_file_dialog '^Save As' "$1"
      wait_until 20 "$1 to be written" test -s "$1"
      return
    fi
    focus "$(other_window)"
    xdotool key Return
    wait_until 20 "the busy box to close" no_other_window
  done
  fail "the list stayed busy"
}

# ==================================================================================================
log "first session"
start_app "$app"

# Add dir: Qt's own folder dialog; the folder is typed and confirmed with Enter.
click_at $ADD_DIR $BTN_Y
answer_file_dialog '^Find Directory' "$music"

# The durations: saving the list is refused until the scan is done, then the file holds them.
first="$E2E_WORK/first.lst"
save_list "$first"
[[ $(rows_of "$first") -eq 4 ]] || fail "expected 4 rows in $first, got $(rows_of "$first")"
# Every MP3 first, each folder's own files before its sub-folder's.
expect_order() {
  local list=$1 r=0 name
  shift
  for name in "$@"; do
    [[ "$(field "$list" $r 0)" == */"$name" ]] || fail "row $r of $list is $(field "$list" $r 0), expected $name"
    r=$((r + 1))
  done
}
expect_order "$first" b_one.mp3 a_two.mp3 c_three.wav d_four.wav
for pair in "0 12" "1 15" "2 60" "3 44"; do
  read -r r want <<<"$pair"
  seconds_of "$first" "$r"
  in_range "$SECS" "$(awk -v w="$want" 'BEGIN { print w - 0.1 }')" "$((want + 1))" || fail "row $r lasts $SECS s, expected about $want s"
done
[[ "$(field "$first" 0 5)" == "Delta - One" ]] || fail "the MP3's tags did not make its row: $(field "$first" 0 5)"
log "durations measured: $(for r in 0 1 2 3; do printf '%s ' "$(field "$first" $r 6)"; done)"

# Play c_three by double-click: 600 Hz at the 10 % master.
double_click_at 100 "$(row_y 2)"
hear 600 0.038 0.062 "double-click plays"

click_at $PAUSE $PIC_Y
silence "paused"
click_at $PAUSE $PIC_Y
hear 600 0.038 0.062 "resumed"

# Seek: a click on the middle of the position bar jumps there (the left button's click, and the
# middle button's, as here), 30 s into the file: the 2000 Hz half.
middle_click_at $((TRACK_X0 + TRACK_W / 2)) $TRACK_Y
hear 2000 0.038 0.062 "seek to the middle"

# Master: dragged to the top (100 %), to the bottom (0 %), then one page up by key (10 %).
drag $MASTER_X "$(handle_y 0.9)" 180
hear 2000 0.42 0.56 "master at 100 %"
drag $MASTER_X "$(handle_y 0)" 290
silence "master at 0 %"
xdotool key Page_Up
hear 2000 0.038 0.062 "master back at 10 % by Page Up"

# Equalizer on (all bands at 1.0 since the first slider move), then the 2 kHz band to the top (4.0).
click_at $EQ_ON_OFF $PIC_Y
hear 2000 0.03 0.062 "equalizer on, flat"
drag $EQ6_X "$(handle_y 0.75)" 180
hear 2000 0.15 0.26 "2 kHz band at the top"

click_at $SOUND_ON_OFF $PIC_Y
silence "muted"
click_at $SOUND_ON_OFF $PIC_Y
hear 2000 0.15 0.26 "sound on again"

# Sort by artist: the menu opens at the pointer; its first item is "Artist".
click_at $SORT $BTN_Y
wait_until 10 "the sort menu" has_other_window
xdotool key Down Return
wait_until 10 "the sort menu to close" no_other_window
second="$E2E_WORK/second.lst"
save_list "$second"
expect_order "$second" a_two.mp3 c_three.wav d_four.wav b_one.mp3
for r in 0 1 2 3; do
  [[ "$(field "$second" $r 1)" == "   $((r + 1))" ]] || fail "row $r of the sorted list is numbered '$(field "$second" $r 1)'"
done
[[ "$(field "$second" 3 7)" == "   1" ]] || fail "the load number moved with the sort"
log "sorted by artist"
hear 2000 0.15 0.26 "still playing after the sort"

# Load the first list back.
click_at $LOAD_LIST $BTN_Y
answer_file_dialog '^Select list' "$first"
hear 2000 0.15 0.26 "still playing after loading a list"
# The loaded list plays: the MP3 in its second row.
double_click_at 100 "$(row_y 1)"
hear 659 0.02 0.3 "an MP3 of the loaded list plays"

# Find: typed in capitals, the box lowers them; the match is selected. Escape closes the box.
click_at $FIND $BTN_Y
xdotool type --delay 20 "D_FOUR"
xdotool key Escape
row_of_path "$first" d_four.wav
want_row=$ROW

# Quit, answered with the keyboard; the sound stops.
click_at $QUIT $BTN_Y
wait_until 10 "the \"Quit ?\" box" has_other_window
focus "$(other_window)"
xdotool key y
wait_exit 30
silence "after quitting"

# What the first session left behind.
cmp -s "$first" "$app/Kelvaton.List" || fail "Kelvaton.List differs from the loaded list"
last="$app/Kelvaton.Last"
[[ $(stat -c %s "$last") -eq 60 ]] || fail "Kelvaton.Last has $(stat -c %s "$last") bytes"
read -r -a ints <<<"$(od -An -v -td4 -N52 "$last" | tr -s ' \n' '  ')"
read -r -a bytes <<<"$(od -An -v -tu1 -j52 -N5 "$last" | tr -s ' \n' '  ')"
expect_int() { [[ "${ints[$1]}" == "$2" ]] || fail "Kelvaton.Last: $3 is ${ints[$1]}, expected $2"; }
for i in 0 1 2 3 4 5 7 8 9; do expect_int $i -100 "band $i"; done
expect_int 6 -400 "the 2 kHz band"
expect_int 10 -10 "the master"
expect_int 11 "$want_row" "the selected row"
expect_int 12 2 "the sort key"
[[ "${bytes[*]}" == "1 1 0 0 1" ]] || fail "Kelvaton.Last flags are ${bytes[*]}, expected 1 1 0 0 1"
log "state files written"

# ==================================================================================================
log "second session"
start_app "$app"
# The selected row was restored as the row to play; with the equalizer on and the 2 kHz band at
# the top, d_four's 1000 Hz comes out at about 0.1 (0.05 would mean the equalizer was lost, 1.0 the
# master).
click_at $PLAY $PIC_Y
hear 1000 0.075 0.13 "the restored window plays"
click_at $QUIT $BTN_Y
wait_until 10 "the \"Quit ?\" box" has_other_window
focus "$(other_window)"
xdotool key y
wait_exit 30
cmp -s "$first" "$app/Kelvaton.List" || fail "the second session changed the list"
log "passed"

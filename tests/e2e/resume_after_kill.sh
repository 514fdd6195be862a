#!/usr/bin/env bash
# "Resume where I left off" with the real player under Xvfb, heard at the private sound server's
# null sink monitor: Quit in the middle of a song, start again and Play goes on there; a run that
# is killed instead does not resume at the next start, and Play plays the song from its start.
# Usage: resume_after_kill.sh PATH/TO/kelvaton
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 && -x "$1" ]] || { echo "usage: $0 PATH/TO/kelvaton" >&2; exit 2; }
exe=$(realpath "$1")

e2e_begin
app="$E2E_WORK/app"
mkdir -p "$app"
cp "$exe" "$app/kelvaton"

# Four songs; the last tells where in it the player is: 600 Hz for 80 s, then 2000 Hz for 10 s.
log "making the music"
tone() { sox -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$3" vol 0.5; }
for n in 0 1 2; do tone "$E2E_WORK/song$n.wav" 5 1000; done
tone "$E2E_WORK/low.wav" 80 600 && tone "$E2E_WORK/high.wav" 10 2000
sox "$E2E_WORK/low.wav" "$E2E_WORK/high.wav" "$E2E_WORK/song3.wav"
{
  for n in 0 1 2 3; do
    printf '%s\r\n' "$E2E_WORK/song$n.wav" "   $((n + 1))" "Artist" "Song $n" "Ismeretlen" \
      "Artist - Song $n" " 0:05.00" "   $((n + 1))"
  done
} >"$app/Kelvaton.List"
printf 'resume=1\n' >"$app/Kelvaton.Settings"

pactl set-sink-volume kelvaton_null 65536
start_x
start_recorder
PIC_Y=281 PLAY=386 QUIT=485 BTN_Y=16
row_y() { echo $((64 + 15 * $1)); }

# --- First run: play the last song, go to 1:23 of it, Quit ----------------------------------------
start_app "$app"
[[ -f "$app/Kelvaton.Running" ]] || fail "a run with resume on is not marked as running"
double_click_at 200 "$(row_y 3)"
hear 600 0.038 0.062 "the last song plays"
playerctl -p kelvaton position 83
hear 2000 0.038 0.062 "at 1:23"
click_at $QUIT $BTN_Y
wait_until 10 "the \"Quit ?\" box" has_other_window
focus "$(other_window)"
xdotool key y
wait_exit 30
[[ ! -e "$app/Kelvaton.Running" ]] || fail "Quit left the running mark"
grep -qx 'resume-row=3' "$app/Kelvaton.Settings" || fail "no place recorded: $(cat "$app/Kelvaton.Settings")"
at=$(sed -n 's/^resume-at=//p' "$app/Kelvaton.Settings")
in_range "$at" 83000 86000 || fail "the place recorded is $at ms"
log "Quit recorded row 3 at $at ms"

# --- Second run: Play goes on there --------------------------------------------------------------
start_app "$app"
silence "nothing plays before Play"
click_at $PLAY $PIC_Y
hear 2000 0.038 0.062 "Play goes on at 1:23"

# --- The second run is killed: the third start does not resume ------------------------------------
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
silence "after the kill"
[[ -f "$app/Kelvaton.Running" ]] || fail "the killed run left no running mark"
start_app "$app"
click_at $PLAY $PIC_Y
hear 600 0.038 0.062 "after a kill Play plays the song from its start"
click_at $QUIT $BTN_Y
wait_until 10 "the \"Quit ?\" box" has_other_window
focus "$(other_window)"
xdotool key y
wait_exit 30
log "passed"

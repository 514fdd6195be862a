#!/usr/bin/env bash
# The player as installed by its install rules (what the Debian package holds), in a prefix of its
# own: started with a song on the command line it opens its window and plays the song; on Quit it
# keeps its state in the user's data folder and writes nothing under the prefix, even though the
# prefix can be written (as root's /usr can).
# Usage: installed.sh BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 && -f "$1/CMakeCache.txt" ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")

e2e_begin
prefix="$E2E_WORK/usr"
cmake --install "$build" --prefix "$prefix" >"$E2E_WORK/install.log" || fail "cmake --install"
[[ -x "$prefix/bin/kelvaton" && -f "$prefix/share/applications/kelvaton.desktop" ]] ||
  fail "the install rules did not lay out bin/kelvaton and its desktop entry"
installed=$(cd "$prefix" && find . | sort)

song="$E2E_WORK/song.wav"
sox -n -r 44100 -c 2 -b 16 "$song" synth 30 sine 440 vol 0.5

pactl set-sink-volume kelvaton_null 65536
start_x
start_recorder
start_app "$prefix/bin" "$song"
# The master starts at 10 %: the 0.5 tone comes out at about 0.05.
hear 440 0.02 0.3 "the song named on the command line plays"

BTN_Y=16 QUIT=485
click_at $QUIT $BTN_Y
wait_until 10 "the \"Quit ?\" box" has_other_window
focus "$(other_window)"
xdotool key y
wait_exit 30

data="$HOME/.local/share/kelvaton"
for f in Kelvaton.List Kelvaton.Last Kelvaton.Settings; do
  [[ -s "$data/$f" ]] || fail "no $f in $data: $(ls -A "$data" 2>&1 | tr '\n' ' ')"
done
[[ "$(head -1 "$data/Kelvaton.List" | tr -d '\r')" == "$song" ]] || fail "Kelvaton.List does not name the song"
now=$(cd "$prefix" && find . | sort)
[[ "$now" == "$installed" ]] || fail "the program wrote under its prefix: $(comm -13 <(echo "$installed") <(echo "$now") | tr '\n' ' ')"
log "state in $data, nothing new under the prefix"
log "passed"

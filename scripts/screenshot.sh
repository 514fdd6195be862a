#!/usr/bin/env bash
# Takes a picture of the real main window under Xvfb: screenshot.sh OUTPUT.png [PLAYLIST.lst] [ACTIONS]
# The player runs from a temporary copy of its folder, so the given playlist is its "Kelvaton.List".
# ACTIONS, if given, is a shell snippet run with $win set to the window id (e.g. xdotool clicks)
# before the picture is taken; it may set $win to another window (a dialog) to take that one.
# KELVATON_SHOT_LAST names a "Kelvaton.Last" to start with; KELVATON_SHOT_SCREEN the screen size
# (default 700x400x24; a file dialog needs more room).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "$1")
list=${2:-}
actions=${3:-}
build="${KELVATON_BUILD_DIR:-$root/build}"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$build/kelvaton" "$work/"
[[ -n "$list" ]] && cp "$list" "$work/Kelvaton.List"
[[ -n "${KELVATON_SHOT_LAST:-}" ]] && cp "$KELVATON_SHOT_LAST" "$work/Kelvaton.Last"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 "${KELVATON_SHOT_SCREEN:-700x400x24}" -nolisten tcp &
xvfb_pid=$!
export DISPLAY=$display
until xdpyinfo >/dev/null 2>&1; do
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done

# With a window manager (openbox, when installed) the picture shows the title bar too.
wm_pid=""
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
fi

"$work/kelvaton" &
app_pid=$!
win=$(xdotool search --sync --onlyvisible --classname kelvaton | head -1)
# The splash and completion windows come first; wait for the 534 x 291 main window.
for _ in $(seq 100); do
  for w in $(xdotool search --onlyvisible --classname kelvaton); do
    if xwininfo -id "$w" | grep -q 'Width: 534'; then win=$w; break 2; fi
  done
  sleep 0.1
done
if [[ -n "$actions" ]]; then eval "$actions"; fi
sleep 0.5 # let the last paint land
# The frame the window manager put around the window, when there is one.
frame=$(xwininfo -children -id "$win" 2>/dev/null | awk '/Parent window id/ {print $4}')
if [[ -n "$wm_pid" && -n "$frame" && "$frame" != "$(xwininfo -root | awk '/Window id/ {print $4}')" ]]; then
  import -window "$frame" "$out"
else
  import -window "$win" "$out"
fi
echo "$out"

#!/usr/bin/env bash
# The whole program's CPU use while it plays (scopes and level bars drawing under Xvfb), beside
# gst-launch-1.0 playbin playing the same file to the same sound server, in the same run.
# Prints user+sys seconds per minute of playing for both and their ratio (goal: at most 1.6).
#   bench/program_cpu.sh [SECONDS]      (default 60; needs a sound server: run inside scripts/test.sh's
#                                        set-up, or with PULSE_SERVER pointing at one)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build="${KELVATON_BUILD_DIR:-$root/build}"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z "${PULSE_SERVER:-}" ]]; then
  source "$root/scripts/sound-server.sh"
  kelvaton_start_sound
fi

# A song of a usual length (4 minutes, or longer than the measurement): three tones with a tremolo,
# as MP3. The length matters: progress events come once per thousandth of the song.
length=$((seconds + 15 > 240 ? seconds + 15 : 240))
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth "$length" sine 220 sine 880 sine 3000 tremolo 3 50 vol 0.6
lame --quiet -b 192 "$work/song.wav" "$work/song.mp3"
rm "$work/song.wav"
printf '%s\r\n   1\r\nBench\r\nSong\r\nIsmeretlen\r\nBench - Song\r\n         \r\n   1\r\n' "$work/song.mp3" \
  > "$work/Kelvaton.List"
cp "$build/kelvaton" "$work/"

cpu_of() { # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}
ticks=$(getconf CLK_TCK)

display=:$((150 + RANDOM % 100))
Xvfb "$display" -screen 0 700x400x24 -nolisten tcp &
xvfb_pid=$!
export DISPLAY=$display
until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done

"$work/kelvaton" &
app_pid=$!
win=""
for _ in $(seq 200); do
  for w in $(xdotool search --onlyvisible --classname kelvaton 2>/dev/null); do
    if xwininfo -id "$w" | grep -q 'Width: 534'; then win=$w; break 2; fi
  done
  sleep 0.1
done
[[ -n "$win" ]] || { echo "the main window did not appear" >&2; exit 1; }
xdotool mousemove --window "$win" 100 62 click --repeat 2 --delay 80 1
sleep 3 # let playback settle before measuring
before=$(cpu_of "$app_pid")
sleep "$seconds"
after=$(cpu_of "$app_pid")
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
app_pid=""
ours=$(echo "scale=3; ($after - $before) / $ticks * 60 / $seconds" | bc)

# playbin, measured the same way over the same stretch of the same file.
gst-launch-1.0 -q playbin uri="file://$work/song.mp3" &
gst_pid=$!
sleep 3
before=$(cpu_of "$gst_pid")
sleep "$seconds"
after=$(cpu_of "$gst_pid")
kill "$gst_pid"; wait "$gst_pid" 2>/dev/null || true
theirs=$(echo "scale=3; ($after - $before) / $ticks * 60 / $seconds" | bc)

echo "kelvaton (window, scopes, meters): ${ours} CPU s per minute of playing"
echo "gst-launch-1.0 playbin:            ${theirs} CPU s per minute of playing"
if [[ $(echo "$theirs > 0" | bc) -eq 1 ]]; then
  echo "ratio: $(echo "scale=2; $ours / $theirs" | bc) (goal: at most 1.6)"
fi

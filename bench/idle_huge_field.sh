#!/usr/bin/env bash
# The program's CPU use while it sits idle (nothing playing) with a damaged list: one row whose Title
# and Songs fields hold 10 MB each. Prints the CPU time per second of waiting, in percent of one core,
# and the same for the same list without the huge row, so the figure has its reference beside it.
#
#   bench/idle_huge_field.sh [SECONDS]   (default 10; runs under its own Xvfb, starts a private
#                                         sound server unless PULSE_SERVER points at one)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-10}
build="${KELVATON_BUILD_DIR:-$root/build}"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
source "$root/bench/program_under_x.sh"
bench_sound_server

row() { # number title songs
  printf '/music/%s.mp3\r\n%4s\r\nArtist\r\n%s\r\nIsmeretlen\r\n%s\r\n 3:07.45\r\n%4s\r\n' "$1" "$1" "$2" "$3" "$1"
}
huge=$(head -c $((10 * 1024 * 1024)) /dev/zero | tr '\0' 'A')
{
  row 1 Title "Artist - Title"
  row 2 "$huge" "Artist - $huge"
  row 3 Title "Artist - Title"
} >"$work/huge.lst"
{
  row 1 Title "Artist - Title"
  row 2 Title "Artist - Title"
  row 3 Title "Artist - Title"
} >"$work/plain.lst"

bench_display

# CPU nanoseconds of every thread of a process, summed (/proc/.../schedstat).
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {print t + 0}'
}

# idle LIST: starts the program on LIST, waits for its window and a few quiet seconds, prints the
# CPU percent of one core over the measured stretch.
idle() {
  mkdir -p "$work/run"
  cp "$build/kelvaton" "$work/run/"
  cp "$1" "$work/run/Kelvaton.List"
  rm -f "$work/run/Kelvaton.Last"
  "$work/run/kelvaton" >/dev/null 2>&1 &
  app_pid=$!
  local found
  found=$(bench_main_window 600) || exit 1
  # The huge row in view, selected, as a user would look at it.
  xdotool mousemove --window "$found" 100 77 click 1
  sleep 3
  local before after
  before=$(cpu_ns "$app_pid")
  sleep "$seconds"
  after=$(cpu_ns "$app_pid")
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  awk -v a="$before" -v b="$after" -v s="$seconds" 'BEGIN {printf "%.1f", (b - a) / 1e9 / s * 100}'
}

echo "Idle CPU, percent of one core, over $seconds s:"
echo "  list with a 10 MB Title and Songs: $(idle "$work/huge.lst") %"
echo "  the same list without it:          $(idle "$work/plain.lst") %"

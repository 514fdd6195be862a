#!/usr/bin/env bash
# The whole program's CPU use while it plays (scopes and level bars drawing under Xvfb), beside
# gst-launch-1.0 playbin playing the same file to the same sound server, in the same run.
# Prints CPU seconds per minute of playing for both and their ratio (goal: at most 1.6), and where
# the program's time goes, thread by thread; and what the sound server spends serving each
# (goal: at most 1.5 times what it spends serving playbin).
#
# CPU time is each thread's time on a processor as the scheduler counts it (/proc/.../schedstat, in
# nanoseconds): the 10 ms ticks of user+sys time are too coarse for a process that runs a few
# milliseconds a second in hundreds of short wake-ups. The two players take turns, ROUNDS times,
# SECONDS each, and the totals are compared, so a passing disturbance on the machine weighs on both
# alike.
#   bench/program_cpu.sh [SECONDS [ROUNDS [WINDOW]]]   (defaults 30, 2 and shown; starts a private
#                                               sound server unless PULSE_SERVER points at one)
# WINDOW: shown, or minimized (the window is unmapped once it plays, as a window manager does to
# an iconified window; Xvfb runs none), to see what a window nobody can see costs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
rounds=${2:-2}
window=${3:-shown}
case $window in shown | minimized) ;; *) echo "WINDOW is shown or minimized" >&2; exit 2 ;; esac
build="${KELVATON_BUILD_DIR:-$root/build}"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
gst_pid=""
source "$root/bench/program_under_x.sh"
bench_sound_server

# A song of a usual length (4 minutes, or longer than the measurement): three tones with a tremolo,
# as MP3. The length matters: progress events come once per thousandth of the song.
length=$((seconds + 30 > 240 ? seconds + 30 : 240))
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth "$length" sine 220 sine 880 sine 3000 tremolo 3 50 vol 0.6
lame --quiet -b 192 "$work/song.wav" "$work/song.mp3"
rm "$work/song.wav"
printf '%s\r\n   1\r\nBench\r\nSong\r\nIsmeretlen\r\nBench - Song\r\n         \r\n   1\r\n' "$work/song.mp3" \
  > "$work/Kelvaton.List"
cp "$build/kelvaton" "$work/"

# Nanoseconds on a processor and times put on a processor (wake-ups, near enough), per thread of a
# process: "TID NAME NS RUNS" lines (the main thread is named "(main)").
thread_times() {
  local t name
  for t in /proc/"$1"/task/*; do
    name=$(tr ' ' _ <"$t/comm" 2>/dev/null)
    [[ ${t##*/} == "$1" ]] && name="(main)"
    printf '%s %s %s\n' "${t##*/}" "$name" "$(cut -d' ' -f1,3 "$t/schedstat" 2>/dev/null)"
  done 2>/dev/null | awk 'NF == 4' | sort
}
# The sound server serving the player: ours when this script started it, else the newest
# PulseAudio (or PipeWire's PulseAudio service) of this machine.
server_pid=${kelvaton_sound_pid:-$(pgrep -n -x pulseaudio || pgrep -n -x pipewire-pulse || true)}

# measure PID LABEL: runs one round; adds the round's nanoseconds to the totals of LABEL and its
# threads in $work/LABEL.threads, and the sound server's in $work/LABEL.server.
measure() {
  local pid=$1 label=$2
  thread_times "$pid" >"$work/before"
  [[ -n $server_pid ]] && thread_times "$server_pid" >"$work/server-before"
  sleep "$seconds"
  thread_times "$pid" >"$work/after"
  join "$work/before" "$work/after" | awk '{print $2, $6 - $3, $7 - $4}' >"$work/round"
  cat "$work/round" >>"$work/$label.threads"
  local player server="- -"
  player=$(awk -v s="$seconds" '{t += $2; w += $3} END {printf "%.3f %.0f", t / 1e9 * 60 / s, w / s}' "$work/round")
  if [[ -n $server_pid ]]; then
    thread_times "$server_pid" >"$work/server-after"
    join "$work/server-before" "$work/server-after" | awk '{print $2, $6 - $3, $7 - $4}' >"$work/round"
    cat "$work/round" >>"$work/$label.server"
    server=$(awk -v s="$seconds" '{t += $2; w += $3} END {printf "%.3f %.0f", t / 1e9 * 60 / s, w / s}' "$work/round")
  fi
  printf '  %-3s %-8s %-16s %s\n' "$((round + 1))" "$label" "$player" "$server" >>"$work/rounds"
}

bench_display

start_ours() {
  "$work/kelvaton" >/dev/null 2>&1 &
  app_pid=$!
  win=$(bench_main_window 200) || exit 1
  # Double-click the first row: it plays from the beginning.
  xdotool mousemove --window "$win" 100 62 click --repeat 2 --delay 80 1
  if [[ $window == minimized ]]; then
    sleep 0.5
    xdotool windowunmap "$win"
  fi
}
stop() { # variable name holding a pid
  kill "${!1}" 2>/dev/null || true
  wait "${!1}" 2>/dev/null || true
  printf -v "$1" '%s' ""
}

# One player at a time, the same stretch of the same file: the sink serves a lone stream
# differently from two mixed ones. Each round starts each player afresh and lets it settle first.
for ((round = 0; round < rounds; round++)); do
  start_ours
  sleep 3
  measure "$app_pid" kelvaton
  stop app_pid
  gst-launch-1.0 -q playbin uri="file://$work/song.mp3" >/dev/null 2>&1 &
  gst_pid=$!
  sleep 3
  measure "$gst_pid" playbin
  stop gst_pid
done

per_minute() { # label -> CPU seconds per minute of playing
  awk -v s=$((seconds * rounds)) '{t += $2} END {printf "%.3f", t / 1e9 * 60 / s}' "$work/$1.threads"
}
ours=$(per_minute kelvaton)
theirs=$(per_minute playbin)
echo "CPU seconds per minute of playing ($rounds rounds of $seconds s each, taking turns; window $window):"
echo "  kelvaton (window, scopes, meters): $ours"
echo "  gst-launch-1.0 playbin:            $theirs"
echo "  ratio: $(awk -v a="$ours" -v b="$theirs" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}') (goal: at most 1.6)"
wakeups() { # label -> wake-ups per second, all threads
  awk -v s=$((seconds * rounds)) '{w += $3} END {printf "%.0f", w / s}' "$work/$1.threads"
}
echo "  wake-ups per second: kelvaton $(wakeups kelvaton), playbin $(wakeups playbin)"
if [[ -n $server_pid ]]; then
  echo "The sound server ($(cat /proc/"$server_pid"/comm 2>/dev/null || echo "pid $server_pid")) while it serves each:"
  server_cpu() { awk -v s=$((seconds * rounds)) '{t += $2} END {printf "%.3f", t / 1e9 * 60 / s}' "$work/$1.server"; }
  server_wakeups() { awk -v s=$((seconds * rounds)) '{w += $3} END {printf "%.0f", w / s}' "$work/$1.server"; }
  for label in kelvaton playbin; do
    printf '  serving %-8s CPU s per minute %s, wake-ups per second %s\n' "$label" "$(server_cpu $label)" \
      "$(server_wakeups $label)"
  done
  echo "  ratio: CPU $(awk -v a="$(server_cpu kelvaton)" -v b="$(server_cpu playbin)" \
    'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'), wake-ups $(awk -v a="$(server_wakeups kelvaton)" \
    -v b="$(server_wakeups playbin)" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}') (goal: at most 1.5)"
fi
echo "Round by round (CPU s per minute and wake-ups per second; the player, then the server serving it):"
cat "$work/rounds"
by_thread() { # file of "NAME NS RUNS" lines -> ms per minute and wake-ups per second, by thread
  awk -v s=$((seconds * rounds)) '{t[$1] += $2; w[$1] += $3}
    END {for (n in t) printf "    %-18s %7.1f %6.0f\n", n, t[n] / 1e6 * 60 / s, w[n] / s}' "$1" | sort -k2 -n -r
}
for label in kelvaton playbin; do
  echo "  $label by thread (ms per minute, wake-ups per second):"
  by_thread "$work/$label.threads"
done
if [[ -n $server_pid ]]; then
  for label in kelvaton playbin; do
    echo "  the server serving $label, by thread (ms per minute, wake-ups per second):"
    by_thread "$work/$label.server"
  done
fi

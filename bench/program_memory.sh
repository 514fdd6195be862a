#!/usr/bin/env bash
# Where the whole program's resident memory goes while it plays (the window with its scopes and
# level bars under Xvfb, an MP3 to the sound server), beside gst-launch-1.0 playbin playing the same
# file to the same server, in the same run. Each player is read twice, after FIRST and after LATER
# seconds of playing, so growth shows:
#   - VmRSS, the thread count, and the Rss/Pss split of /proc/PID/smaps_rollup (anonymous,
#     file-backed, shared);
#   - the mappings grouped by what they are: the main heap and the other threads' malloc arenas, each
#     thread's stack, each shared library's resident pages, fonts, the GStreamer registry (where it
#     stays mapped: GStreamer 1.22 reads it into the heap at start and unmaps the file), SysV and
#     POSIX shared memory, other anonymous memory;
#   - the same groups summed by family (ours, Qt, GStreamer, GLib, glibc's arenas, fonts ...).
#   bench/program_memory.sh [FIRST [LATER]]   (seconds of playing; defaults 10 and 60; starts a
#                                              private sound server unless PULSE_SERVER points at one)
# playbin is measured twice: as it is (on a machine with FFmpeg's GStreamer plugins it decodes MP3 with
# FFmpeg and maps its libraries), and with FFmpeg's MP3 decoders ranked out, so that mpg123 decodes
# as in the program ("playbin-mpg123").
# KELVATON_BEFORE=PATH also measures another build of the program (an earlier one, to see what a
# change saved) in the same run, labelled "before".
# A thread's stack is the mapping that holds its stack pointer (/proc/PID/task/TID/syscall); a
# malloc arena is an anonymous mapping that starts on a 64 MiB boundary and is writable only in part
# (glibc reserves each thread arena as one aligned 64 MiB block and opens it as it grows); a whole
# writable 64 MiB block is a PulseAudio client's memory pool. Figures are in KiB unless a line says
# MiB.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
first=${1:-10}
later=${2:-60}
((later > first)) || { echo "LATER must be more than FIRST" >&2; exit 2; }
build="${KELVATON_BUILD_DIR:-$root/build}"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
gst_pid=""
source "$root/bench/program_under_x.sh"
bench_sound_server

# A song longer than the measurement: three tones with a tremolo, as MP3.
length=$((later + 30))
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth "$length" sine 220 sine 880 sine 3000 tremolo 3 50 vol 0.6
lame --quiet -b 192 "$work/song.wav" "$work/song.mp3"
rm "$work/song.wav"
printf '%s\r\n   1\r\nBench\r\nSong\r\nIsmeretlen\r\nBench - Song\r\n         \r\n   1\r\n' "$work/song.mp3" \
  >"$work/Kelvaton.List"
cp "$build/kelvaton" "$work/"
if [[ -n "${KELVATON_BEFORE:-}" ]]; then
  mkdir "$work/before"
  cp "$KELVATON_BEFORE" "$work/before/kelvaton"
  cp "$work/Kelvaton.List" "$work/before/"
fi

# thread_stacks PID: "SP NAME" lines, the stack pointer of each thread that sleeps in a system call
# (a running thread shows none: it is read again at the next snapshot).
thread_stacks() {
  local t name sp
  for t in /proc/"$1"/task/*; do
    name=$(tr ' ' _ <"$t/comm" 2>/dev/null) || continue
    [[ ${t##*/} == "$1" ]] && name="(main)"
    sp=$(awk 'NF >= 9 {print $(NF - 1)}' "$t/syscall" 2>/dev/null) || continue
    if [[ -n $sp ]]; then echo "$sp $name"; fi
  done
}

# snapshot PID FILE: "KEY<TAB>KiB" lines: rollup figures, groups of mappings, families of groups.
snapshot() {
  local pid=$1 out=$2
  {
    awk '/^VmRSS:/ {printf "VmRSS\t%d\n", $2} /^Threads:/ {printf "threads (count)\t%d\n", $2}' \
      "/proc/$pid/status"
    awk '$1 ~ /^(Rss|Pss|Pss_Anon|Pss_File|Pss_Shmem|Shared_Clean|Shared_Dirty|Private_Clean|Private_Dirty|Anonymous|Swap):$/ {
           sub(":", "", $1); printf "rollup %s\t%d\n", $1, $2}' "/proc/$pid/smaps_rollup"
    thread_stacks "$pid" >"$work/stacks"
    awk -v exe="$(readlink "/proc/$pid/exe")" -v stacks="$work/stacks" '
      function hex(s,   i, c, v) {
        v = 0; s = tolower(s); sub(/^0x/, "", s)
        for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
        return v
      }
      function family(g) {
        if (g ~ /^thread stack/) return "thread stacks"
        if (g ~ /^heap|^malloc arena/) return "malloc: main heap and thread arenas"
        if (g ~ /libQt6|qt6\/plugins/) return "Qt (libraries and plugins)"
        if (g ~ /libgst|gstreamer-1.0\//) return "GStreamer (libraries and plugins)"
        if (g ~ /GStreamer registry/) return "GStreamer registry"
        if (g ~ /libglib|libgobject|libgio|libgmodule/) return "GLib"
        if (g ~ /libpulse|pulseaudio|PulseAudio/) return "PulseAudio client"
        if (g ~ /^fonts|fontconfig|libfreetype|libharfbuzz/) return "fonts and font libraries"
        if (g ~ /^the program/) return "the program (code and data)"
        if (g ~ /^shared memory/) return "shared memory"
        if (g ~ /libc\.so|ld-linux|libstdc|libm\.so|libgcc/) return "C and C++ runtime libraries"
        if (g ~ /^library /) return "other libraries"
        if (g ~ /^other anonymous/) return "other anonymous"
        return "other files and kernel pages"
      }
      function flush() {
        if (group == "") return
        rss[group] += r; pss[group] += p
        group = ""
      }
      BEGIN {
        arena_align = 64 * 1024 * 1024
        while ((getline line < stacks) > 0) { split(line, f, " "); sp[++nsp] = hex(f[1]); spname[nsp] = f[2] }
      }
      /^[0-9a-f]+-[0-9a-f]+ / {
        flush()
        split($1, range, "-"); lo = hex(range[1]); hi = hex(range[2])
        path = ""
        for (i = 6; i <= NF; i++) path = path (i > 6 ? " " : "") $i
        r = 0; p = 0
        if (path == exe) group = "the program " path
        else if (path == "[heap]") group = "heap (main arena, brk)"
        else if (path == "[stack]") group = "thread stack (main)"
        else if (path ~ /^\[/) group = "kernel " path
        else if (path ~ /^\/SYSV/) group = "shared memory: SysV"
        else if (path ~ /^\/dev\/shm\/|^\/memfd:|^memfd:/) group = "shared memory: POSIX shm / memfd"
        else if (path ~ /gstreamer-1.0\/registry/) group = "GStreamer registry"
        else if (path ~ /fontconfig\/.*cache/) group = "fonts: fontconfig caches"
        else if (path ~ /\/fonts\/|\.(ttf|otf|ttc|pfb|pcf|pcf\.gz)$/) group = "fonts: font files"
        else if (path ~ /\.so(\.[0-9.]+)?$/) { n = path; sub(/.*\//, "", n); if (path ~ /gstreamer-1.0\//) n = "gstreamer-1.0/" n; if (path ~ /qt6\/plugins/) n = "qt6/plugins/" n; group = "library " n }
        else if (path != "") { n = path; sub(/.*\//, "", n); group = "file " n }
        else {
          group = "other anonymous (large malloc blocks, library mappings)"
          for (i = 1; i <= nsp; i++) if (sp[i] >= lo && sp[i] < hi) { group = "thread stack " spname[i]; break }
          if (group ~ /^other/ && lo % arena_align == 0)
            group = hi - lo == arena_align ? "PulseAudio client memory pool (64 MiB block)" : "malloc arena of a thread"
        }
        next
      }
      $1 == "Rss:" { r = $2 }
      $1 == "Pss:" { p = $2 }
      END {
        flush()
        for (g in rss) {
          printf "group %s\t%d\t%d\n", g, rss[g], pss[g]
          frss[family(g)] += rss[g]; fpss[family(g)] += pss[g]
        }
        for (fam in frss) printf "family %s\t%d\t%d\n", fam, frss[fam], fpss[fam]
      }' "/proc/$pid/smaps"
  } >"$out"
}

bench_display

start_ours() { # folder of the program
  "$1/kelvaton" >/dev/null 2>&1 &
  app_pid=$!
  win=$(bench_main_window 200) || exit 1
  # Double-click the first row: it plays from the beginning.
  xdotool mousemove --window "$win" 100 62 click --repeat 2 --delay 80 1
}
stop() { # variable name holding a pid
  kill "${!1}" 2>/dev/null || true
  wait "${!1}" 2>/dev/null || true
  printf -v "$1" '%s' ""
}

# measure PID LABEL: the two snapshots of a player that has just started playing.
measure() {
  sleep "$first"
  snapshot "$1" "$work/$2.first"
  sleep $((later - first))
  snapshot "$1" "$work/$2.later"
}

# One player at a time, the same file.
start_ours "$work"
measure "$app_pid" kelvaton
stop app_pid
if [[ -n "${KELVATON_BEFORE:-}" ]]; then
  start_ours "$work/before"
  measure "$app_pid" before
  stop app_pid
fi
gst-launch-1.0 -q playbin uri="file://$work/song.mp3" >/dev/null 2>&1 &
gst_pid=$!
measure "$gst_pid" playbin
stop gst_pid
GST_PLUGIN_FEATURE_RANK=avdec_mp3:NONE,avdec_mp3float:NONE \
  gst-launch-1.0 -q playbin uri="file://$work/song.mp3" >/dev/null 2>&1 &
gst_pid=$!
measure "$gst_pid" playbin-mpg123
stop gst_pid

# report LABEL: the two snapshots side by side.
report() {
  local label=$1
  echo
  echo "== $label: after ${first} s and after ${later} s of playing (KiB) =="
  awk -F'\t' -v first="$work/$label.first" -v later="$work/$label.later" '
    BEGIN {
      while ((getline line < first) > 0) { split(line, f, "\t"); a[f[1]] = f[2]; ap[f[1]] = f[3] }
      while ((getline line < later) > 0) { split(line, f, "\t"); b[f[1]] = f[2]; bp[f[1]] = f[3]; keys[f[1]] = 1 }
      for (k in a) keys[k] = 1
      printf "  %-46s %10s %10s %8s\n", "", "first", "later", "growth"
      split("VmRSS,threads (count),rollup Rss,rollup Pss,rollup Pss_Anon,rollup Pss_File,rollup Pss_Shmem,rollup Anonymous,rollup Shared_Clean,rollup Shared_Dirty,rollup Private_Clean,rollup Private_Dirty,rollup Swap", order, ",")
      for (i = 1; i in order; i++) if (order[i] in keys)
        printf "  %-46s %10d %10d %+8d\n", order[i], a[order[i]], b[order[i]], b[order[i]] - a[order[i]]
      printf "  VmRSS in MiB: %.1f, then %.1f\n", a["VmRSS"] / 1024, b["VmRSS"] / 1024
    }'
  # listing TITLE PREFIX FILTER LIMIT: the entries of the later snapshot whose key begins with PREFIX
  # and whose name matches FILTER, biggest first, beside the first snapshot.
  listing() {
    echo "  $1 (Rss first, Rss later, Pss later):"
    awk -F'\t' -v kind="$2 " -v filter="$3" -v first="$work/$label.first" '
      BEGIN { while ((getline line < first) > 0) { split(line, f, "\t"); a[f[1]] = f[2] } }
      index($1, kind) == 1 {
        name = substr($1, length(kind) + 1)
        if (name ~ filter) printf "%d\t    %-58s %8d %8d %8d\n", $2, name, a[$1], $2, $3
      }' "$work/$label.later" | sort -t$'\t' -k1,1 -n -r | cut -f2- | awk -v n="$4" 'NR <= n'
  }
  listing "By family" family "" 100
  listing "The 30 biggest groups of mappings" group "" 30
  listing "Heap, arenas, each thread's stack, fonts, the GStreamer registry, shared memory" group \
    "^(heap|malloc|thread stack|fonts|GStreamer registry|shared memory|PulseAudio client memory)" 100
}
echo "Resident memory while playing an MP3 (the window under Xvfb; the same file for both players)"
report kelvaton
if [[ -n "${KELVATON_BEFORE:-}" ]]; then
  report before
fi
report playbin
report playbin-mpg123

# Sourced by the benchmark scripts that run the whole program under Xvfb: a private sound server
# (unless PULSE_SERVER points at one), a private X display, and the program's main window once it
# shows. The script sets root and its work folder (work) first.

# cleanup: stops the program (app_pid), a second player (gst_pid) and the display (xvfb_pid), those
# that run, and removes the work folder; at exit.
cleanup() {
  local pid
  for pid in "${app_pid:-}" "${gst_pid:-}" "${xvfb_pid:-}"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# bench_sound_server: starts the private sound server unless PULSE_SERVER points at one. Its own
# exit trap stops the server; cleanup runs before that, so the players go first.
bench_sound_server() {
  if [[ -z "${PULSE_SERVER:-}" ]]; then
    source "$root/scripts/sound-server.sh"
    kelvaton_start_sound
    trap 'cleanup; kelvaton_stop_sound' EXIT
  fi
}

# bench_display: a private Xvfb display (its process in xvfb_pid) exported as DISPLAY; returns once
# it answers.
bench_display() {
  local display=:$((150 + RANDOM % 100))
  Xvfb "$display" -screen 0 700x400x24 -nolisten tcp &
  xvfb_pid=$!
  export DISPLAY=$display
  until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
}

# bench_main_window TENTHS: prints the program's main window (534 pixels wide) once it shows,
# waiting up to TENTHS tenths of a second; fails with a message when it does not appear.
bench_main_window() {
  local w
  for _ in $(seq "$1"); do
    for w in $(xdotool search --onlyvisible --classname kelvaton 2>/dev/null); do
      if xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 534'; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.1
  done
  echo "the main window did not appear" >&2
  return 1
}

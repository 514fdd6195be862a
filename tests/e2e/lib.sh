# Helpers for driving the real player as a person would: its own X display (Xvfb), the program
# started from a folder of its own, mouse and keys through xdotool, and the sound checked at the
# private sound server's null sink monitor. Sourced by the e2e stories; every wait is on a real
# condition (a window, a file, a level at the monitor) with a time-out, never a fixed sleep.
#
# Globals set here: E2E_WORK (temporary folder), DISPLAY, APP_PID, MAIN_WIN, MAIN_X, MAIN_Y, REC.

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_ROOT=$(cd "$E2E_HERE/../.." && pwd)
E2E_T0=$EPOCHREALTIME
E2E_WORK=""
APP_PID=""
MAIN_WIN=""
MAIN_X=0
MAIN_Y=0
REC=""
declare -a E2E_PIDS=() # background processes started here, stopped at exit in reverse order

log() { printf '[%6.2f s] %s\n' "$(awk -v a="$E2E_T0" -v b="$EPOCHREALTIME" 'BEGIN{print b-a}')" "$*"; }

fail() {
  log "FAILED: $*"
  if [[ -n "${DISPLAY:-}" && -n "$E2E_WORK" ]]; then
    local shot="${TMPDIR:-/tmp}/kelvaton-e2e-failure.png"
    import -window root "$shot" 2>/dev/null && log "screen at the failure: $shot"
  fi
  if [[ -f "$E2E_WORK/app.log" ]]; then
    log "program output:"
    sed 's/^/    /' "$E2E_WORK/app.log" >&2
  fi
  exit 1
}

e2e_cleanup() {
  local i
  if [[ -n "$APP_PID" ]]; then kill "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${E2E_PIDS[i]}" 2>/dev/null || true
    wait "${E2E_PIDS[i]}" 2>/dev/null || true
  done
  [[ -n "$E2E_WORK" ]] && rm -rf "$E2E_WORK"
  if declare -F kelvaton_stop_sound >/dev/null; then kelvaton_stop_sound; fi
}

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# wait_quietly SECONDS COMMAND...: polls COMMAND until it succeeds; false after SECONDS (whole).
wait_quietly() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    (($(now_ms) < deadline)) || return 1
    sleep 0.05
  done
}

# wait_until SECONDS DESCRIPTION COMMAND...: the same, failing the test with DESCRIPTION.
wait_until() {
  local limit=$1 what=$2
  shift 2
  wait_quietly "$limit" "$@" || fail "timed out after ${limit} s waiting for: $what"
}

e2e_begin() {
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvaton-e2e.XXXXXX")
  trap e2e_cleanup EXIT
  # The sound server: the one the test command started, or one of our own when run by hand.
  if [[ -z "${PULSE_SERVER:-}" ]]; then
    # shellcheck source=/dev/null
    source "$E2E_ROOT/scripts/sound-server.sh"
    kelvaton_start_sound
    trap e2e_cleanup EXIT
  fi
  pactl info >/dev/null 2>&1 || fail "no sound server at PULSE_SERVER=$PULSE_SERVER"
  # The session bus: the private one started with the sound server, never the user's own (a player
  # of the user's would take the files of every start).
  if [[ -z "${KELVATON_SESSION_BUS:-}" ]]; then
    # shellcheck source=/dev/null
    declare -F kelvaton_start_bus >/dev/null || source "$E2E_ROOT/scripts/sound-server.sh"
    mkdir -p "$E2E_WORK/bus"
    kelvaton_start_bus "$E2E_WORK/bus" || fail "no private session bus"
    E2E_PIDS+=("$kelvaton_bus_pid")
  fi
  export DBUS_SESSION_BUS_ADDRESS="$KELVATON_SESSION_BUS"
  # A person's own settings folder, so no remembered dialog folder or other test leaks in.
  export HOME="$E2E_WORK/home" XDG_CONFIG_HOME="$E2E_WORK/home/.config" XDG_RUNTIME_DIR="$E2E_WORK/xdg"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

start_x() {
  local fifo="$E2E_WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>"$E2E_WORK/xvfb.log" &
  E2E_PIDS+=($!)
  wait_until 20 "Xvfb to report its display" test -s "$fifo"
  export DISPLAY=":$(head -1 "$fifo")"
  wait_until 20 "the X display to answer" xdpyinfo >/dev/null 2>&1
  log "X display $DISPLAY"
}

# --- Sound at the monitor -------------------------------------------------------------------------

# Records the null sink's monitor for the whole story: one recorder that stays connected keeps the
# sink at low latency (a new one would hear nothing for up to 2 s).
start_recorder() {
  REC="$E2E_WORK/monitor.raw"
  parec -d kelvaton_null.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=10 \
    >"$REC" 2>"$E2E_WORK/parec.log" &
  E2E_PIDS+=($!)
  wait_until 10 "the monitor recording to start" test -s "$REC"
}

rec_bytes() { stat -c %s "$REC"; }
rec_has() { (($(rec_bytes) >= $1)); }

# next_window FREQ: waits for the next 0.1 s recorded from now on and sets WINDOW_RMS (left channel)
# and WINDOW_AMP (amplitude of its FREQ component), fractions of full scale.
WINDOW_RMS=0
WINDOW_AMP=0
next_window() {
  local frames=4410 start
  start=$(($(rec_bytes) / 4 * 4))
  wait_until 10 "0.1 s more of the monitor recording" rec_has $((start + frames * 4))
  read -r WINDOW_RMS WINDOW_AMP < <(tail -c +$((start + 1)) "$REC" | head -c $((frames * 4)) |
    od -An -v -td2 -w4 | awk -v f="$1" -v rate=44100 -f "$E2E_HERE/tone.awk")
}

in_range() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# steady FREQ MEASURE MIN MAX: waits up to 10 s until two windows in a row have MEASURE (WINDOW_AMP,
# the amplitude of the tone FREQ, or WINDOW_RMS) between MIN and MAX; false when they never did.
steady() {
  local f=$1 measure=$2 lo=$3 hi=$4 good=0 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    next_window "$f"
    if in_range "${!measure}" "$lo" "$hi"; then
      good=$((good + 1))
      ((good < 2)) || return 0
    else
      good=0
    fi
  done
  return 1
}

# hear FREQ MIN MAX WHAT: waits until two windows in a row carry the tone FREQ with an amplitude
# between MIN and MAX (fractions of full scale).
hear() {
  local f=$1 lo=$2 hi=$3 what=$4
  steady "$f" WINDOW_AMP "$lo" "$hi" ||
    fail "$what: expected $f Hz at $lo ... $hi; the last 0.1 s had rms $WINDOW_RMS, $f Hz at $WINDOW_AMP"
  log "$what: $f Hz at $WINDOW_AMP (rms $WINDOW_RMS)"
}

# silence WHAT: waits until two windows in a row are silent.
silence() {
  steady 1000 WINDOW_RMS 0 0.002 || fail "$1: expected silence; the last 0.1 s had rms $WINDOW_RMS"
  log "$1: silent"
}

# --- The program and its windows ------------------------------------------------------------------

# start_app FOLDER [ARGUMENT...]: runs FOLDER/kelvaton with the arguments on our display and waits
# for its 534 x 291 main window.
start_app() {
  local folder=$1
  shift
  (cd "$folder" && exec env QT_QPA_PLATFORM=xcb ./kelvaton "$@") >>"$E2E_WORK/app.log" 2>&1 &
  APP_PID=$!
  MAIN_WIN=""
  wait_until 60 "the main window" find_main_window
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$MAIN_WIN")"
  MAIN_X=$X MAIN_Y=$Y
  log "main window up (pid $APP_PID)"
}

app_windows() { xdotool search --onlyvisible --pid "$APP_PID" '' 2>/dev/null || true; }

find_main_window() {
  kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before its window showed"
  local w
  for w in $(app_windows); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 534' &&
      xwininfo -id "$w" | grep -q 'Height: 291'; then
      MAIN_WIN=$w
      return 0
    fi
  done
  return 1
}

# The first visible window of the program other than the main window (and the root, which xdotool
# lists for the pid too), or nothing.
other_window() {
  local w
  for w in $(app_windows); do
    [[ "$w" == "$MAIN_WIN" ]] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 1024' && continue
    echo "$w"
    return 0
  done
}
has_other_window() { [[ -n "$(other_window)" ]]; }
no_other_window() { [[ -z "$(other_window)" ]]; }

# named_window REGEX: a visible window of the program whose title matches.
named_window() { xdotool search --all --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null | head -1; }
has_named_window() { [[ -n "$(named_window "$1")" ]]; }
lacks_named_window() { [[ -z "$(named_window "$1")" ]]; }

# Mouse at client coordinates of the main window.
move_to() { xdotool mousemove $((MAIN_X + $1)) $((MAIN_Y + $2)); }
click_at() { move_to "$1" "$2" && xdotool click 1; }
middle_click_at() { move_to "$1" "$2" && xdotool click 2; }
double_click_at() { move_to "$1" "$2" && xdotool click --repeat 2 --delay 60 1; }
# drag X Y1 Y2: presses at (X, Y1), moves in steps to (X, Y2) and releases there.
drag() {
  move_to "$1" "$2"
  xdotool mousedown 1
  local y step=$(($3 > $2 ? 8 : -8))
  for ((y = $2 + step; (step > 0 && y < $3) || (step < 0 && y > $3); y += step)); do move_to "$1" "$y"; done
  move_to "$1" "$3"
  xdotool mouseup 1
}

# Keys go to the window that has the focus. A dialog takes it when it shows; this waits for that
# (and only if it never happens, gives it the focus).
focus_is() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
focus() { wait_quietly 5 focus_is "$1" || xdotool windowfocus --sync "$1"; }

# answer_file_dialog TITLE_REGEX PATH: types PATH into the dialog and confirms it with Enter. A
# completion list may swallow the first Enter, so Enter is repeated while the dialog stays.
answer_file_dialog() {
  local dlg
  wait_until 20 "the dialog \"$1\"" has_named_window "$1"
  dlg=$(named_window "$1")
  focus "$dlg"
  xdotool type --delay 5 "$2"
  local tries
  for tries in 1 2 3; do
    xdotool key Return
    if wait_quietly 3 lacks_named_window "$1"; then return 0; fi
    focus "$(named_window "$1")"
  done
  fail "the dialog \"$1\" did not take $2"
}

# wait_exit SECONDS: waits for the program to end; fails unless it ended with status 0.
app_gone() { ! kill -0 "$APP_PID" 2>/dev/null; }
wait_exit() {
  wait_until "$1" "the program to end" app_gone
  local status=0
  wait "$APP_PID" || status=$?
  ((status == 0)) || fail "the program ended with status $status"
  APP_PID=""
}

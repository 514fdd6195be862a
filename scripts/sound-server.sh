# Sourced by the test scripts: starts a private sound server with one null sink, in its own
# runtime folder, and stops it when the calling shell exits, whatever happens: PulseAudio
# (kelvaton_start_sound) or PipeWire with its PulseAudio service (kelvaton_start_pipewire); one of
# them per shell.
# Exports PULSE_SERVER so every client (tests, pactl, parec, GStreamer) talks to it alone.
# With it comes a private session bus (dbus-daemon) in the same folder, stopped with it: exported
# as DBUS_SESSION_BUS_ADDRESS and KELVATON_SESSION_BUS, so neither the player nor a test ever
# reaches the user's own session bus.

kelvaton_sound_dir=""
kelvaton_sound_pid=""
kelvaton_bus_pid=""

# kelvaton_wait_ready PID NAME LOG COMMAND...: waits until COMMAND succeeds (or the process PID has
# died, when LOG is shown), not for a fixed time; 30 s at most.
kelvaton_wait_ready() {
  local pid=$1 name=$2 log=$3 tries=0
  shift 3
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The private $name did not start:" >&2
      cat "$log" >&2 || true
      return 1
    fi
    tries=$((tries + 1))
    if ((tries > 300)); then
      echo "The private $name did not answer within 30 s" >&2
      return 1
    fi
    sleep 0.1
  done
}

kelvaton_sound_answers() { pactl info >/dev/null 2>&1; }

kelvaton_stop_bus() {
  if [[ -n "$kelvaton_bus_pid" ]]; then
    kill "$kelvaton_bus_pid" 2>/dev/null || true
    wait "$kelvaton_bus_pid" 2>/dev/null || true
    kelvaton_bus_pid=""
  fi
  unset KELVATON_SESSION_BUS
}

# kelvaton_start_bus FOLDER: a session bus listening in FOLDER; returns once it accepts clients.
kelvaton_start_bus() {
  local address_file="$1/bus-address"
  dbus-daemon --session --address="unix:path=$1/bus" --nofork --nopidfile --print-address=3 \
    3>"$address_file" 2>"$1/bus-log" &
  kelvaton_bus_pid=$!
  kelvaton_wait_ready "$kelvaton_bus_pid" "session bus" "$1/bus-log" test -s "$address_file" || return 1
  KELVATON_SESSION_BUS=$(head -1 "$address_file")
  export KELVATON_SESSION_BUS DBUS_SESSION_BUS_ADDRESS="$KELVATON_SESSION_BUS"
}

kelvaton_stop_sound() {
  kelvaton_stop_bus
  if [[ -n "$kelvaton_sound_pid" ]]; then
    kill "$kelvaton_sound_pid" 2>/dev/null || true
    wait "$kelvaton_sound_pid" 2>/dev/null || true
    kelvaton_sound_pid=""
  fi
  if [[ -n "$kelvaton_sound_dir" ]]; then
    rm -rf "$kelvaton_sound_dir"
    kelvaton_sound_dir=""
  fi
}

kelvaton_start_sound() {
  kelvaton_sound_dir=$(mktemp -d /tmp/kelvaton-sound.XXXXXX)
  export PULSE_RUNTIME_PATH="$kelvaton_sound_dir"
  export PULSE_STATE_PATH="$kelvaton_sound_dir/state"
  export PULSE_SERVER="unix:$kelvaton_sound_dir/native"
  export KELVATON_SOUND_LOG="$kelvaton_sound_dir/log"
  mkdir -p "$PULSE_STATE_PATH"
  trap kelvaton_stop_sound EXIT
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit --disable-shm=yes \
    --log-target=file:"$KELVATON_SOUND_LOG" \
    -L "module-native-protocol-unix socket=$kelvaton_sound_dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kelvaton_null rate=44100 channels=2" &
  kelvaton_sound_pid=$!
  kelvaton_wait_ready "$kelvaton_sound_pid" "sound server" "$KELVATON_SOUND_LOG" kelvaton_sound_answers || return 1
  pactl set-default-sink kelvaton_null
  kelvaton_start_bus "$kelvaton_sound_dir"
}

# The session manager names the null sink the default once it has taken it over; before that a new
# stream would not be linked to it.
kelvaton_pipewire_answers() { pactl info 2>/dev/null | grep -qx "Default Sink: kelvaton_null"; }

# PipeWire, as most desktops now serve libpulse, run by private-pipewire.sh in a folder of its own
# that is also the runtime folder of everything started from this shell, so that no client reaches
# the user's own PipeWire either. Exports KELVATON_PRIVATE_SOUND_SERVER, the command with which the
# tests start a server of their own of the same kind (see SoundTestSupport.h).
kelvaton_start_pipewire() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  kelvaton_sound_dir=$(mktemp -d /tmp/kelvaton-pipewire.XXXXXX)
  export XDG_RUNTIME_DIR="$kelvaton_sound_dir" PIPEWIRE_RUNTIME_DIR="$kelvaton_sound_dir"
  export PULSE_RUNTIME_PATH="$kelvaton_sound_dir/pulse"
  export PULSE_SERVER="unix:$kelvaton_sound_dir/native"
  export KELVATON_SOUND_LOG="$kelvaton_sound_dir/server.log"
  export KELVATON_PRIVATE_SOUND_SERVER="$here/private-pipewire.sh"
  unset PULSE_STATE_PATH PIPEWIRE_REMOTE
  trap kelvaton_stop_sound EXIT
  bash "$KELVATON_PRIVATE_SOUND_SERVER" "$kelvaton_sound_dir" kelvaton_null 2>"$KELVATON_SOUND_LOG" &
  kelvaton_sound_pid=$!
  kelvaton_wait_ready "$kelvaton_sound_pid" "PipeWire" "$KELVATON_SOUND_LOG" kelvaton_pipewire_answers || return 1
  kelvaton_start_bus "$kelvaton_sound_dir"
}

# For a failed test: the private PipeWire's logs (the runner, the server, the session manager, the
# PulseAudio service) copied into FOLDER, which outlives the server, and the last lines of each.
kelvaton_pipewire_logs() {
  local keep=$1 log
  mkdir -p "$keep"
  for log in "$kelvaton_sound_dir"/{server,pipewire,wireplumber,pipewire-pulse}.log; do
    [[ -s $log ]] || continue
    cp "$log" "$keep/"
    echo "-- ${log##*/} (last 40 lines; all of it in $keep)"
    tail -n 40 "$log"
  done
}

# Sourced by the test scripts: starts a private PulseAudio server with one null sink, in its own
# runtime folder, and stops it when the calling shell exits, whatever happens.
# Exports PULSE_SERVER so every client (tests, pactl, parec, GStreamer) talks to it alone.

kelvaton_sound_dir=""
kelvaton_sound_pid=""

kelvaton_stop_sound() {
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
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    --log-target=file:"$KELVATON_SOUND_LOG" \
    -L "module-native-protocol-unix socket=$kelvaton_sound_dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=kelvaton_null rate=44100 channels=2" &
  kelvaton_sound_pid=$!
  # Wait until the server answers (or has died), not for a fixed time.
  local tries=0
  until pactl info >/dev/null 2>&1; do
    if ! kill -0 "$kelvaton_sound_pid" 2>/dev/null; then
      echo "The private sound server did not start:" >&2
      cat "$KELVATON_SOUND_LOG" >&2 || true
      return 1
    fi
    tries=$((tries + 1))
    if ((tries > 300)); then
      echo "The private sound server did not answer within 30 s" >&2
      return 1
    fi
    sleep 0.1
  done
  pactl set-default-sink kelvaton_null
}

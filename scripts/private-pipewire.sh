#!/usr/bin/env bash
# Runs a private PipeWire in the foreground: the server with one null sink, its session manager
# (wireplumber) and its PulseAudio service (pipewire-pulse), until this script is stopped (SIGTERM or
# SIGINT) or one of the three ends; then all three are stopped.
#
#   private-pipewire.sh FOLDER SINK
#
# Everything lives in FOLDER, which must exist and be private (mode 0700): the runtime folder with
# the PipeWire socket, a session bus of its own, the configuration, the saved state and the logs
# (pipewire.log, wireplumber.log, pipewire-pulse.log). PulseAudio clients reach it at
# unix:FOLDER/native; the null sink is called SINK, described as "Null Output", and its monitor
# SINK.monitor can be recorded. Nothing reads or writes the user's own configuration, runtime folder
# or session bus. Readiness is for the caller to wait on: `pactl info` names SINK as the default
# sink once the session manager has taken the sink over (until then no stream would be linked).
#
# Also the command the tests run to start a sound server of their own (KELVATON_PRIVATE_SOUND_SERVER,
# set by kelvaton_start_pipewire in pipewire-server.sh).
set -uo pipefail

if (($# != 2)) || [[ ! -d $1 ]]; then
  echo "usage: $0 FOLDER SINK (FOLDER must exist)" >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
sink=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/sound-server.sh" # kelvaton_wait_ready, kelvaton_start_bus

server_pids=()
stop_servers() {
  ((${#server_pids[@]})) && kill "${server_pids[@]}" 2>/dev/null
  ((${#server_pids[@]})) && wait "${server_pids[@]}" 2>/dev/null
  server_pids=()
  kelvaton_stop_bus
}
trap stop_servers EXIT
trap 'exit 0' TERM INT HUP

config="$dir/config"
mkdir -p "$config/pipewire" "$config/wireplumber/main.lua.d" "$config/wireplumber/policy.lua.d" \
  "$dir/state" "$dir/pulse" "$dir/bus-of-server"

# The server: the modules of Debian's default configuration that an audio-only server without
# hardware uses, the graph's two fallback drivers, and the null sink, whose adapter gives it the
# monitor ports that pipewire-pulse offers as SINK.monitor.
cat >"$config/pipewire/pipewire.conf" <<EOF
context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.min-quantum = 16
    vm.overrides = { default.clock.min-quantum = 1024 }
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver
               node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Freewheel-Driver
               priority.driver = 19000 node.group = pipewire.freewheel node.freewheel = true } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "$sink"
               node.description = "Null Output" media.class = Audio/Sink
               audio.position = [ FL FR ] monitor.channel-volumes = true } }
]
EOF

# Its PulseAudio service, on a socket in FOLDER.
cat >"$config/pipewire/pipewire-pulse.conf" <<EOF
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
      args = { server.address = [ "unix:$dir/native" ] } }
]
EOF

# PIPEWIRE_CONFIG_DIR is the only folder PipeWire's programs then read, clients included.
cp /usr/share/pipewire/client.conf /usr/share/pipewire/client-rt.conf "$config/pipewire/"

# The session manager links every new stream to the default sink; without it nothing is heard.
# Debian's configuration without the hardware monitors (ALSA, cameras, Bluetooth) and the idle
# suspension: WIREPLUMBER_CONFIG_DIR, too, is then the only folder read for configuration, so its
# script files are copied beside the one that is ours.
cat >"$config/wireplumber/wireplumber.conf" <<'EOF'
context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
EOF
cp /usr/share/wireplumber/main.lua.d/*.lua "$config/wireplumber/main.lua.d/"
cp /usr/share/wireplumber/policy.lua.d/*.lua "$config/wireplumber/policy.lua.d/"
cat >"$config/wireplumber/main.lua.d/90-enable-all.lua" <<'EOF'
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
EOF

export XDG_RUNTIME_DIR="$dir" PIPEWIRE_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/pulse"
export PIPEWIRE_CONFIG_DIR="$config/pipewire" WIREPLUMBER_CONFIG_DIR="$config/wireplumber"
export XDG_CONFIG_HOME="$config" XDG_STATE_HOME="$dir/state"
unset PIPEWIRE_REMOTE PULSE_SERVER
# wireplumber ends at once without a session bus; this one is the server's alone.
kelvaton_start_bus "$dir/bus-of-server" || exit 1

pipewire >"$dir/pipewire.log" 2>&1 &
server_pids+=($!)
kelvaton_wait_ready "${server_pids[0]}" "PipeWire" "$dir/pipewire.log" test -S "$dir/pipewire-0" || exit 1
wireplumber >"$dir/wireplumber.log" 2>&1 &
server_pids+=($!)
# Warnings, and what each client asks of the PulseAudio service (streams made, corked, flushed,
# underflows): what a failed test needs to be understood.
PIPEWIRE_DEBUG="2,mod.protocol-pulse:3" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
server_pids+=($!)

# Until stopped, or until one of them ends (then the others are stopped too: half a server would
# only confuse the tests).
wait -n "${server_pids[@]}"
echo "A part of the private PipeWire ended by itself:" >&2
tail -n 20 "$dir"/{pipewire,wireplumber,pipewire-pulse}.log >&2
exit 1

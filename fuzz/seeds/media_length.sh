#!/usr/bin/env bash
# Seeds for fuzz_media_length beside the committed ones: a small real file of each format the
# header readers know besides WAV and MP3, made by GStreamer's encoders (a fraction of a second, so
# each stays well under the fuzzer's 64 KiB input limit).
#   media_length.sh FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
encode() { # NAME FRAMES RATE CHANNELS ENCODER...
  local name=$1 frames=$2 rate=$3 channels=$4
  shift 4
  local log
  # The encoders' harmless warnings are shown only when the encoding fails.
  if ! log=$(gst-launch-1.0 -q audiotestsrc num-buffers=1 samplesperbuffer="$frames" freq=330 volume=0.3 \
    ! "audio/x-raw,format=S16LE,rate=$rate,channels=$channels" ! audioconvert ! "$@" \
    ! filesink location="$out/$name" 2>&1); then
    echo "$log" >&2
    echo "encoding the $name seed failed" >&2
    exit 1
  fi
}
encode flac 2001 44100 2 flacenc
encode vorbis 3001 22050 1 vorbisenc ! oggmux
encode opus 2001 48000 2 opusenc ! oggmux
encode ogg_flac 1001 8000 1 flacenc ! oggmux
encode m4a_aac 2001 44100 2 avenc_aac ! mp4mux
encode m4a_alac 1001 44100 1 avenc_alac ! mp4mux
encode mp4_aac_qt 2001 48000 1 avenc_aac ! qtmux
encode wavpack 2001 44100 2 wavpackenc
encode aiff 1001 8000 1 audio/x-raw,format=S16BE ! aiffmux

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against a private sound server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build="${KELVATON_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DKELVATON_WERROR=ON >/dev/null
cmake --build "$build"

source "$root/scripts/sound-server.sh"
kelvaton_start_sound
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900

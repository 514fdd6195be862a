#!/usr/bin/env bash
# Sets up, builds and starts the player.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${KELVATON_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DKELVATON_TESTS=OFF -DKELVATON_BENCH=OFF >/dev/null
cmake --build "$build" --target kelvaton
exec "$build/kelvaton" "$@"

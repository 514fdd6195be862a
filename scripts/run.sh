#!/usr/bin/env bash
# Sets up, builds and starts the player.
#
# The player is built in a folder of its own (build-run), without tests and benchmarks: the test
# command's folder (build) keeps its own options whichever command ran first.
#
#   KELVATON_RUN_BUILD_DIR   build folder of the player (default build-run)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
build="${KELVATON_RUN_BUILD_DIR:-$root/build-run}"
cmake -S "$root" -B "$build" -G Ninja -DKELVATON_TESTS=OFF -DKELVATON_BENCH=OFF >/dev/null
cmake --build "$build" --target kelvaton
exec "$build/kelvaton" "$@"

#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan + UBSan, the libraries instrumented too) and runs each one
# for a bounded time on its seed corpus (fuzz/corpus/<name>, and the files fuzz/seeds/<name>.sh makes
# where there is one). Fails on the first crash, leak, timeout or sanitizer report
# (UBSan stops at the first report, as in the sanitizer test build).
#   FUZZ_SECONDS   seconds per target (default 20)
#   KELVATON_FUZZ_BUILD_DIR   build folder (default build-fuzz)
#   KELVATON_FUZZ_TARGETS     names to run, separated by blanks (default: every fuzz/<name>.cpp)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KELVATON_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVATON_FUZZ=ON -DKELVATON_TESTS=OFF -DKELVATON_BENCH=OFF \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null

names=()
if [[ -n "${KELVATON_FUZZ_TARGETS:-}" ]]; then
  read -r -a names <<<"$KELVATON_FUZZ_TARGETS"
else
  for src in "$root"/fuzz/*.cpp; do
    names+=("$(basename "$src" .cpp)")
  done
fi
targets=("${names[@]/#/fuzz_}")
cmake --build "$build" --target "${targets[@]}"

# Targets that read through a path write their input to a scratch file for every run: keep those
# files in memory when /dev/shm is there (an fsync there costs nothing).
scratch=$(mktemp -d "$([[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kelvaton-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

for name in "${names[@]}"; do
  # New inputs go to a scratch folder, so the seeds in the repository stay as they are.
  work="$root/fuzz/corpus-run/$name"
  mkdir -p "$work"
  echo "== fuzz_$name: ${seconds} s"
  # libFuzzer prints a line for every new input: keep that in a log beside the inputs and show only
  # the final figures, or the whole end of the log when the target fails.
  log="$work/log"
  seeds=("$root/fuzz/corpus/$name")
  # Seeds made afresh by fuzz/seeds/<name>.sh, where real files of many formats are needed.
  if [[ -f "$root/fuzz/seeds/$name.sh" ]]; then
    rm -rf "$work-seeds"
    bash "$root/fuzz/seeds/$name.sh" "$work-seeds"
    seeds+=("$work-seeds")
  fi
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log" || true
  else
    rc=$?
    tail -n 150 "$log"
    echo "fuzz_$name FAILED (exit $rc); the whole log is $log" >&2
    exit "$rc"
  fi
done

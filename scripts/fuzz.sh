#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan + UBSan, the libraries instrumented too) and runs each one
# for a bounded time on its seed corpus. Fails on the first crash, leak or sanitizer report.
#   FUZZ_SECONDS   seconds per target (default 20)
#   KELVATON_FUZZ_BUILD_DIR   build folder (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KELVATON_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVATON_FUZZ=ON -DKELVATON_TESTS=OFF -DKELVATON_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null

targets=()
for src in "$root"/fuzz/*.cpp; do
  targets+=("fuzz_$(basename "$src" .cpp)")
done
cmake --build "$build" --target "${targets[@]}"

for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # New inputs go to a scratch folder, so the seeds in the repository stay as they are.
  work="$root/fuzz/corpus-run/$name"
  mkdir -p "$work"
  echo "== $target: ${seconds} s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work" "$root/fuzz/corpus/$name"
done

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite against a private sound server, then checks it again
# under the sanitizers and fuzzes every reader of outside bytes. Prints the time of every stage and
# exits non-zero when any stage fails.
#
#   1. plain build (everything, benchmarks included) and the whole suite
#   2. the hearing tests of the sound output and the render chain again, with the plain build,
#      against a private PipeWire and its PulseAudio service instead of PulseAudio
#   3. AddressSanitizer + UndefinedBehaviorSanitizer build (test programs only) and the whole suite
#   4. ThreadSanitizer build and the stream and threading suites
#   5. every libFuzzer target for a bounded time (scripts/fuzz.sh)
#   6. the Debian package made from the plain build and checked without installing it: its
#      dependencies, its file list, lintian and the installed metadata (scripts/package-check.sh)
#
# A failed build stops the run at once; a failed test stage is remembered and the later stages still
# run, so one CI run shows every kind of failure.
#
#   KELVATON_BUILD_DIR   plain build folder (default build); the others are build-asan, build-tsan and
#                        build-fuzz beside it
#   KELVATON_CHECKS      stages after the plain one, any of "pipewire asan tsan fuzz package" (default
#                        all five; empty for the plain suite alone)
#   FUZZ_SECONDS         seconds per fuzz target (default 20)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build="${KELVATON_BUILD_DIR:-$root/build}"
build_asan="$(dirname "$build")/build-asan"
build_tsan="$(dirname "$build")/build-tsan"
export KELVATON_FUZZ_BUILD_DIR="${KELVATON_FUZZ_BUILD_DIR:-$(dirname "$build")/build-fuzz}"
checks=" ${KELVATON_CHECKS-pipewire asan tsan fuzz package} "
sanitizers="$root/scripts/sanitizers"

# Stage bookkeeping: name, seconds and result of every stage, printed at the end whatever happens.
stage_names=()
stage_times=()
stage_results=()
failed=0

print_summary() {
  ((${#stage_names[@]})) || return 0
  echo
  echo "== Stage times (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
  local i total=0
  for i in "${!stage_names[@]}"; do
    printf '   %-34s %6d s   %s\n' "${stage_names[$i]}" "${stage_times[$i]}" "${stage_results[$i]}"
    total=$((total + stage_times[i]))
  done
  printf '   %-34s %6d s\n' "total" "$total"
}

# stage NAME COMMAND...: runs one stage, records its time and result; returns its exit status.
# (set -e does not reach into a command run this way: stage functions chain their steps with &&.)
stage() {
  local name=$1
  shift
  echo
  echo "== $name"
  local start=$SECONDS rc=0
  "$@" || rc=$?
  stage_names+=("$name")
  stage_times+=($((SECONDS - start)))
  if ((rc == 0)); then
    stage_results+=("passed")
  else
    stage_results+=("FAILED (exit $rc)")
    failed=1
  fi
  return "$rc"
}

# A build stage that fails ends the run: nothing later could be trusted.
build_stage() {
  stage "$@" || exit 1
}

# Test programs of the suite: one per folder of tests/ that holds test sources.
test_targets() {
  local dir
  for dir in "$root"/tests/*/; do
    compgen -G "$dir*.cpp" >/dev/null && echo "$(basename "$dir")_tests"
  done
}

# GCC 12 reports false "may be used uninitialized" warnings inside std::regex and std::function when
# the sanitizers instrument the code; the plain build keeps that warning, as an error, for our code.
sanitizer_cxx_flags="-Wno-maybe-uninitialized"
# The sanitizer builds optimise less and keep line tables only: -O1 is what the sanitizers are
# meant for (their reports stay exact), line tables are all their stack traces need, and the build
# of the tests takes half the time of -O2 with full debug information.
sanitizer_build_flags="-O1 -g1 -DNDEBUG"

# Every option the stage relies on is set here: a cache made by another command (tests or benchmarks
# off) must not make the suite silently smaller.
configure_plain() {
  cmake -S "$root" -B "$build" -G Ninja -DKELVATON_WERROR=ON -DKELVATON_TESTS=ON -DKELVATON_BENCH=ON \
    -DKELVATON_SANITIZE= >/dev/null &&
    cmake --build "$build"
}

configure_asan() {
  cmake -S "$root" -B "$build_asan" -G Ninja -DKELVATON_WERROR=ON -DKELVATON_SANITIZE=address \
    -DKELVATON_TESTS=ON -DKELVATON_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$sanitizer_cxx_flags" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_build_flags" >/dev/null &&
    # Only the test programs: the player and the benchmarks add build time and no test.
    cmake --build "$build_asan" --target $(test_targets)
}

# The suites whose code runs on more than one thread: the stream and its stages, the decode and
# render chains with their GStreamer threads, the equalizer, the meters and the playlist's duration
# scan thread.
# Left out, because TSan cannot see how its work reaches the other thread, so it reports races that
# are none: app (Qt hands queued calls to the main thread through its own futex-based locks, so
# every call posted from a stream or scan thread is reported).
tsan_suites=(audio eq meters platform playlist)
# Suites that drive GStreamer, whose libraries are not instrumented (see tsan.supp): the audio suite
# plays through real render chains, the platform suite runs the chains themselves, the playlist
# suite opens files for their durations.
tsan_gstreamer_suites=" audio platform playlist "

configure_tsan() {
  cmake -S "$root" -B "$build_tsan" -G Ninja -DKELVATON_WERROR=ON -DKELVATON_SANITIZE=thread \
    -DKELVATON_TESTS=ON -DKELVATON_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$sanitizer_cxx_flags" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_build_flags" >/dev/null &&
    cmake --build "$build_tsan" --target "${tsan_suites[@]/%/_tests}"
}

# run_suite FOLDER [ctest options...]
# A folder without tests is a failure, not an empty pass.
run_suite() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j2 --timeout 900 "$@"
}

# The hearing tests of the sound output and the render chain, run again against PipeWire, which
# serves libpulse on most desktops now: a tone heard at its level in every format, pause, stop, the
# next file, a control change (master, one equalizer band, the device volume) heard, the server
# lost and back, and the stream moved between two outputs. One gtest filter for the three programs that hold them.
pipewire_suites=(platform audio app)
pipewire_tests=(
  '*/RenderHeard.*' 'RenderDevices.*' 'RenderControl.*'
  'DeviceVolumeOnServer.*' 'DeviceVolumeWithoutServer.ControlFollowsTheServer'
  'OutputFixture.*' '*/OutputReannounce.*' 'OutputDeviceLoss.*'
  'ChainHeard.*' 'ChainServerLoss.*'
  'WindowTest.OneOpenBandPassesItsToneAndStopsOthers' 'VolumeTest.*'
  'FaultTest.SoundServerKilledDuringPlayAndBackForTheNextPlay'
  'SinkListTest.*' 'SessionTest.TheStreamMovesToTheChosenOutputIsKeptAndFallsBackWhenItGoes'
)

run_pipewire_tests() {
  # A shell of its own: the PipeWire, its bus and its variables end with it, and the PulseAudio
  # server of the other stages, which this shell inherits, is neither used nor stopped here.
  (
    kelvaton_sound_dir="" kelvaton_sound_pid="" kelvaton_bus_pid=""
    rm -rf "$build/pipewire-logs"
    kelvaton_start_pipewire || exit 1
    pactl info | grep '^Server Name'
    local filter suite rc=0
    filter=$(IFS=:; echo "${pipewire_tests[*]}")
    for suite in "${pipewire_suites[@]}"; do
      echo "-- ${suite}_tests --gtest_filter=$filter"
      timeout -k 30 900 "$build/tests/${suite}_tests" --gtest_filter="$filter" --gtest_brief=1 || {
        echo "${suite}_tests FAILED against PipeWire" >&2
        rc=1
      }
    done
    ((rc == 0)) || kelvaton_pipewire_logs "$build/pipewire-logs"
    exit "$rc"
  )
}

run_asan_suite() {
  # fast_unwind_on_malloc=0: the leak suppressions name frames inside libraries built without frame
  # pointers, which only a full unwind reaches. Reasons for each suppression are in the files.
  ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    LSAN_OPTIONS="suppressions=$sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_suite "$build_asan" -E '^e2e_' # the whole-program test needs the player, not built here
}

run_tsan_suites() {
  # Each program runs whole, in one process, under a time limit (a deadlock would otherwise hang CI).
  # TSan reports every race it sees and then fails the program (exit code 66).
  local suite rc=0 options
  for suite in "${tsan_suites[@]}"; do
    options="second_deadlock_stack=1"
    if [[ $tsan_gstreamer_suites == *" $suite "* ]]; then
      # GLib and GStreamer are not instrumented; see tsan.supp for why their own accesses are ignored.
      options+=":ignore_noninstrumented_modules=1:suppressions=$sanitizers/tsan.supp"
    fi
    echo "-- ${suite}_tests (TSAN_OPTIONS=$options)"
    TSAN_OPTIONS="$options" timeout -k 30 900 "$build_tsan/tests/${suite}_tests" --gtest_brief=1 || {
      echo "${suite}_tests FAILED under ThreadSanitizer" >&2
      rc=1
    }
  done
  return "$rc"
}

# The package of the plain build, checked as it is, never installed: CI leaves the machine as it was.
build_and_check_package() {
  bash "$root/scripts/package.sh" "$build" &&
    bash "$root/scripts/package-check.sh" "$build"/package/kelvaton_*.deb
}

trap print_summary EXIT
build_stage "plain: build" configure_plain

source "$root/scripts/sound-server.sh"
kelvaton_start_sound
# sound-server.sh's own exit trap stops the server; keep that and print the stage times as well.
trap 'print_summary; kelvaton_stop_sound' EXIT
export QT_QPA_PLATFORM=offscreen

stage "plain: test suite" run_suite "$build" || true

if [[ $checks == *" pipewire "* ]]; then
  stage "pipewire: hearing tests" run_pipewire_tests || true
fi

if [[ $checks == *" asan "* ]]; then
  build_stage "asan+ubsan: build tests" configure_asan
  stage "asan+ubsan: test suite" run_asan_suite || true
fi
if [[ $checks == *" tsan "* ]]; then
  build_stage "tsan: build tests" configure_tsan
  stage "tsan: threaded suites" run_tsan_suites || true
fi
if [[ $checks == *" fuzz "* ]]; then
  stage "fuzz: build and run (${FUZZ_SECONDS:-20} s each)" bash "$root/scripts/fuzz.sh" || true
fi

if [[ $checks == *" package "* ]]; then
  stage "package: build and check" build_and_check_package || true
fi

exit "$failed"

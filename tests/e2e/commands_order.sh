#!/usr/bin/env bash
# The README's two commands on a fresh clone, in their order: the run command first, then the test
# command, whose plain stage must still find the whole suite (not "No tests were found!!!" and a
# pass). The project is really configured by both commands, each in the folders it chooses; only
# what would take long or leave the test's own world is stood in for: the package set-up, the
# builds (a stand-in player that just ends), the private sound server, and the test runs (ctest
# lists the tests instead of running them).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh clone: the sources linked, the two commands copied, nothing built yet.
clone="$work/clone"
mkdir -p "$clone/scripts" "$work/bin"
for entry in CMakeLists.txt src tests bench fuzz resources packaging; do
  ln -s "$source_root/$entry" "$clone/$entry"
done
cp "$source_root/scripts/run.sh" "$source_root/scripts/test.sh" "$clone/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$clone/scripts/setup.sh"
printf 'kelvaton_start_sound() { :; }\nkelvaton_stop_sound() { :; }\n' >"$clone/scripts/sound-server.sh"

real_cmake=$(command -v cmake)
real_ctest=$(command -v ctest)
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
# Configures for real; a build only leaves a stand-in player behind.
if [[ \${1:-} == --build ]]; then
  printf '#!/bin/sh\nexit 0\n' >"\$2/kelvaton"
  chmod +x "\$2/kelvaton"
  exit 0
fi
exec "$real_cmake" "\$@"
EOF
cat >"$work/bin/ctest" <<EOF
#!/usr/bin/env bash
# Lists the tests the run would run, with the run's own options.
exec "$real_ctest" -N "\$@"
EOF
chmod +x "$work/bin/cmake" "$work/bin/ctest"
export PATH="$work/bin:$PATH"
unset KELVATON_BUILD_DIR KELVATON_RUN_BUILD_DIR

echo "== bash scripts/run.sh"
(cd "$clone" && bash scripts/run.sh) >"$work/run.log" 2>&1 || {
  cat "$work/run.log"
  echo "FAILED: the run command failed"
  exit 1
}

echo "== bash scripts/test.sh (plain stage)"
rc=0
(cd "$clone" && KELVATON_CHECKS="" bash scripts/test.sh) >"$work/test.log" 2>&1 || rc=$?
cat "$work/test.log"
count=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' "$work/test.log" | tail -n 1)
if ((rc != 0)); then
  echo "FAILED: the test command failed (exit $rc)"
  exit 1
fi
if [[ -z "$count" || "$count" -eq 0 ]]; then
  echo "FAILED: the test command's plain stage found no test after the run command"
  exit 1
fi
echo "The plain stage finds $count tests after the run command."

#!/usr/bin/env bash
# The longest and most complex functions of src/, as clang-tidy measures them: statements of each
# function over 40 (readability-function-size) and cognitive complexity over 15
# (readability-function-cognitive-complexity), the largest first.
#   bench/function_figures.sh [TOP]     (default 15; needs build/compile_commands.json)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KELVATON_BUILD_DIR:-$root/build}"
top=${1:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks='-*,readability-function-size,readability-function-cognitive-complexity'
config='{CheckOptions: [{key: readability-function-size.StatementThreshold, value: 40},
  {key: readability-function-cognitive-complexity.Threshold, value: 15},
  {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false}]}'
export build checks config work
# One report per source file, so the warnings and their notes stay together.
find "$root/src" -name '*.cpp' -print0 |
  xargs -0 -P "$(nproc)" -I{} sh -c \
    'clang-tidy -p "$build" --quiet --checks="$checks" --config="$config" "$1" >"$work/$(echo "$1" | tr / _).txt" 2>/dev/null || true' \
    _ {}
out="$work/all"
cat "$work"/*.txt >"$out"
echo "Cognitive complexity (threshold 15), highest first:"
grep -E "cognitive complexity of [0-9]+" "$out" |
  sed -E "s|^$root/||; s|^([^:]+):([0-9]+):[0-9]+: warning: function '([^']+)' has cognitive complexity of ([0-9]+).*|\4\t\3\t\1:\2|" |
  awk -F'\t' '!seen[$0]++ {printf "  %4d  %-55s %s\n", $1, $2, $3}' | sort -k1,1nr | head -n "$top"
echo "  functions over the threshold: $(grep -cE 'cognitive complexity of' "$out" || true)"
echo "Statements (threshold 40), highest first:"
sed -E "s|^$root/||" "$out" | awk '
  /warning: function .* exceeds recommended size/ {
    split($0, at, ":"); where = at[1] ":" at[2]
    name = $0; sub(/^[^\x27]*\x27/, "", name); sub(/\x27.*/, "", name) }
  /note: [0-9]+ statements/ && where != "" {
    n = $0; sub(/.*note: /, "", n); sub(/ statements.*/, "", n)
    if (!seen[where]++) printf "  %4d  %-55s %s\n", n, name, where
    where = "" }' | sort -k1,1nr | head -n "$top"
echo "  functions over the threshold: $(grep -cE 'exceeds recommended size' "$out" || true)"

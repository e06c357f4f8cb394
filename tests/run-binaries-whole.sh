#!/usr/bin/env bash
# Runs every test program whole, all its tests in one process, as a developer runs one by hand.
# CTest starts one process per test, which would hide state that one test leaves behind for the
# next; here such a leak fails.
#   tests/run-binaries-whole.sh <build folder> [parallel jobs]
# With MUSDEX_FAILED_LOGS naming a folder, the whole output of each program that failed is kept
# there as <program>.log. MUSDEX_PROGRAMS (an extended regular expression) runs only the programs
# whose names it matches.
set -uo pipefail
build=$(cd "${1:?usage: $0 <build folder> [jobs]}" && pwd) || exit 2
jobs=${2:-$(nproc)}
list="$build/test-programs.txt"
if [ ! -s "$list" ]; then
  echo "$list is missing: configure and build the tests first" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d "${TMPDIR:-/tmp}/musdex-whole-XXXXXX")
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen MUSDEX_SOURCE_DIR="$source_dir" MUSDEX_BIN_DIR="$build/bin"

run_one() {
  local program=$1 log="$logs/$(basename "$1").log"
  # A bound for a program that hangs; far above what a loaded machine needs.
  if timeout --kill-after=30 1800 "$program" --gtest_color=no >"$log" 2>&1; then
    echo "passed $(basename "$program")"
  else
    echo "FAILED $(basename "$program") (exit $?)"
  fi
}
export -f run_one
export logs

mapfile -t programs < <(grep -v '^$' "$list" | grep -E "/(${MUSDEX_PROGRAMS:-.*})\$")
if [ ${#programs[@]} -eq 0 ]; then
  echo "no test program matches \"${MUSDEX_PROGRAMS:-}\"" >&2
  exit 2
fi
results=$(printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {})
failed=$(grep -c '^FAILED' <<<"$results")
skipped=0
for log in "$logs"/*.log; do
  n=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:$/\1/p' "$log")
  skipped=$((skipped + ${n:-0}))
done
for program in "${programs[@]}"; do
  name=$(basename "$program")
  if grep -q "^FAILED $name " <<<"$results"; then
    echo "==== $name"
    # Each failure with what it printed, then the end of the run.
    awk '/: Failure$|AddressSanitizer|runtime error/ {show = 1} /^\[ / {show = 0} show' "$logs/$name.log" |
      head -80
    tail -4 "$logs/$name.log"
    if [ -n "${MUSDEX_FAILED_LOGS:-}" ]; then
      mkdir -p "$MUSDEX_FAILED_LOGS" && cp "$logs/$name.log" "$MUSDEX_FAILED_LOGS/"
    fi
  fi
done
echo "${#programs[@]} test programs run whole: $failed failed, $skipped tests skipped"
[ "$failed" -eq 0 ]

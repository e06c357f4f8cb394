#!/usr/bin/env bash
# Runs every test program whole, all its tests in one process, as a developer runs one by hand.
# CTest starts one process per test, which would hide state that one test leaves behind for the
# next; here such a leak fails.
#   tests/run-binaries-whole.sh <build folder> [parallel jobs]
# With MUSDEX_FAILED_LOGS naming a folder, the whole output of each program that failed is kept
# there as <program>.log. MUSDEX_PROGRAMS (an extended regular expression) runs only the programs
# whose names it matches. MUSDEX_STOP stops each program for a while, again and again (below).
set -uo pipefail
build=$(cd "${1:?usage: $0 <build folder> [jobs]}" && pwd) || exit 2
jobs=${2:-$(nproc)}
list="$build/test-programs.txt"
if [ ! -s "$list" ]; then
  echo "$list is missing: configure and build the tests first" >&2
  exit 2
fi
if [ -n "${MUSDEX_STOP:-}" ] && { ! [[ $MUSDEX_STOP =~ ^[0-9]+/[0-9]+$ ]] ||
  [ $((10#${MUSDEX_STOP%/*})) -ge $((10#${MUSDEX_STOP#*/})) ]; }; then
  echo "MUSDEX_STOP=$MUSDEX_STOP: expected <stopped>/<every> in milliseconds, stopped less than every" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The logs go under TMPDIR, else /tmp, as the test programs' own files do; a TMPDIR that cannot be
# used is said once here and set to /tmp for them too.
logs=
if [ -n "${TMPDIR:-}" ] && ! logs=$(mktemp -d "$TMPDIR/musdex-whole-XXXXXX" 2>/dev/null); then
  echo "TMPDIR=$TMPDIR cannot be used (no folder one may write): /tmp is used instead" >&2
  export TMPDIR=/tmp
fi
if [ -z "${logs:-}" ] && ! logs=$(mktemp -d /tmp/musdex-whole-XXXXXX); then
  echo "no temporary folder for the logs: /tmp cannot be written either" >&2
  exit 2
fi
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen MUSDEX_SOURCE_DIR="$source_dir" MUSDEX_BIN_DIR="$build/bin"

# With MUSDEX_STOP=<stopped>/<every> (milliseconds), each program is stopped (SIGSTOP) that long in
# every such stretch, as a machine busier than any busy loop makes it: its timers then fire late,
# in the middle of whatever it does next.
stop_rhythm() {
  local pid=$1 stopped=$((10#${MUSDEX_STOP%/*})) every=$((10#${MUSDEX_STOP#*/}))
  local stop_for run_for
  stop_for=$(printf '%d.%03d' $((stopped / 1000)) $((stopped % 1000)))
  run_for=$(printf '%d.%03d' $(((every - stopped) / 1000)) $(((every - stopped) % 1000)))
  while kill -0 "$pid" 2>/dev/null; do
    sleep "$run_for"
    kill -STOP "$pid" 2>/dev/null || break
    sleep "$stop_for"
    kill -CONT "$pid" 2>/dev/null || break
  done
}

run_one() {
  local program=$1 log="$logs/$(basename "$1").log" status
  # A bound for a program that hangs; far above what a loaded machine needs.
  timeout --kill-after=30 1800 "$program" --gtest_color=no >"$log" 2>&1 &
  local bound=$!
  if [ -n "${MUSDEX_STOP:-}" ]; then
    # The program itself, not the bound's process, is what stops.
    local child=""
    while [ -z "$child" ] && kill -0 "$bound" 2>/dev/null; do child=$(pgrep -P "$bound"); done
    [ -n "$child" ] && stop_rhythm "$child"
  fi
  wait "$bound"
  status=$?
  if [ "$status" -eq 0 ]; then
    echo "passed $(basename "$program")"
  else
    echo "FAILED $(basename "$program") (exit $status)"
  fi
}
export -f run_one stop_rhythm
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

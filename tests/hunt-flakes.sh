#!/usr/bin/env bash
# Hunts tests whose verdict depends on what other processes do or on how fast the machine is: runs
# every test program whole, round after round, while other processes start and end all the time
# and the CPUs are kept busy. Run it before you stop; it is no part of ./test.
#   tests/hunt-flakes.sh <build folder> [rounds (5)]
# MUSDEX_HUNT_BUSY      busy loops that keep CPUs busy (4)
# MUSDEX_HUNT_CHURN     loops that start and end short-lived processes (2)
# MUSDEX_HUNT_JOBS      test programs run at once (3)
# MUSDEX_HUNT_ROUNDS    rounds run at once (1): many runs of a few slow programs, such as the
#                       end-to-end ones, each with an X server of its own
# MUSDEX_HUNT_LOGS      where the output of every failed run is kept (<build folder>/flake-hunt)
# MUSDEX_PROGRAMS       only the programs whose whole names this extended regular expression matches
# MUSDEX_STOP           <stopped>/<every> in milliseconds: each program is also stopped that long in
#                       every such stretch (100/150 finds what races a timer far sooner than busy loops)
# It tells which programs failed in how many rounds and which tests failed, and keeps each failed
# run's whole output as <logs>/round-<n>/<program>.log. The status is 1 when anything failed.
set -uo pipefail
build=$(cd "${1:?usage: $0 <build folder> [rounds]}" && pwd) || exit 2
rounds=${2:-5}
busy=${MUSDEX_HUNT_BUSY:-4}
churn=${MUSDEX_HUNT_CHURN:-2}
jobs=${MUSDEX_HUNT_JOBS:-3}
at_once=${MUSDEX_HUNT_ROUNDS:-1}
logs=${MUSDEX_HUNT_LOGS:-$build/flake-hunt}
here=$(cd "$(dirname "$0")" && pwd)
# What an earlier hunt left there goes; nothing else in the folder is touched.
logs=$(mkdir -p "$logs" && cd "$logs" && pwd) || exit 2
if [ "$logs" = / ]; then
  echo "MUSDEX_HUNT_LOGS names /: the hunt's logs need a folder of their own" >&2
  exit 2
fi
rm -rf "$logs"/round-* "$logs/programs.txt" || exit 2
# A TMPDIR that cannot be used is said once here, not once in every round.
if [ -n "${TMPDIR:-}" ] && ! probe=$(mktemp -d "$TMPDIR/musdex-hunt-XXXXXX" 2>/dev/null); then
  echo "TMPDIR=$TMPDIR cannot be used (no folder one may write): /tmp is used instead" >&2
  export TMPDIR=/tmp
elif [ -n "${TMPDIR:-}" ]; then
  rmdir "$probe"
fi

load=()
stop_load() {
  [ ${#load[@]} -eq 0 ] || kill "${load[@]}" 2>/dev/null
  wait 2>/dev/null
  load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  load+=($!)
done
# Processes that come and go, some of them living a moment: what a test that reads other
# processes' state trips over.
for ((i = 0; i < churn; i++)); do
  (while :; do
    /bin/true
    sh -c 'sleep 0.01' &
    sh -c ':'
    wait
  done) &
  load+=($!)
done
echo "hunting flakes: $rounds rounds, $at_once rounds at once, $jobs programs at once in each," \
  "$busy busy loops, $churn loops of short-lived processes${MUSDEX_STOP:+, each program stopped $MUSDEX_STOP ms}"
echo "load before: $(uptime)"

run_round() {
  local round=$1 started=$SECONDS
  MUSDEX_FAILED_LOGS="$logs/round-$round" "$here/run-binaries-whole.sh" "$build" "$jobs" >"$logs/round-$round.txt" 2>&1
  local status=$?
  echo "round $round: $(tail -1 "$logs/round-$round.txt") ($((SECONDS - started)) s)"
  return $status
}
# A round that ran nothing (no program matched, no build) hunts nothing: no verdict of "no failure".
no_verdict() {
  echo "a round could not run the test programs (status $1): no verdict" >&2
  exit 2
}
rounds_running=()
for ((round = 1; round <= rounds; round++)); do
  run_round "$round" &
  rounds_running+=($!)
  if [ ${#rounds_running[@]} -ge "$at_once" ]; then
    wait "${rounds_running[0]}"
    status=$?
    rounds_running=("${rounds_running[@]:1}")
    [ "$status" -gt 1 ] && no_verdict "$status"
  fi
done
for pid in "${rounds_running[@]}"; do
  wait "$pid"
  status=$?
  [ "$status" -gt 1 ] && no_verdict "$status"
done
echo "load at the end: $(uptime)"
stop_load

failed=0
shopt -s nullglob
for dir in "$logs"/round-*/; do
  for log in "$dir"*.log; do
    echo "$(basename "$log" .log)"
  done
done | sort | uniq -c | sort -rn >"$logs/programs.txt"
if [ -s "$logs/programs.txt" ]; then
  failed=1
  echo "programs that failed (rounds of $rounds):"
  cat "$logs/programs.txt"
  echo "tests that failed (times):"
  cat "$logs"/round-*/*.log | sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*$/\1/p' | sort | uniq -c | sort -rn
  echo "(a program that crashed, or was ended by its time bound, is in the first list only)"
  echo "the whole output of each failed run: $logs/round-<n>/<program>.log"
else
  echo "no failure in $rounds rounds"
fi
exit "$failed"

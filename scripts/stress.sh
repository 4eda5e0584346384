#!/usr/bin/env bash
# Runs the whole test suite five times in a row on a machine kept fully busy: a CPU burner
# (stress-ng) works on every core while CTest runs twice as many entries at once as there are
# cores. A test that only passes on a quiet machine fails here. The first failing entry stops the
# run, which names it; so does a test program still running after its round (a test process must
# not outlive its test). Arguments go to CTest (for example -R to stress a few entries);
# QUVO_STRESS_ROUNDS, QUVO_STRESS_JOBS and QUVO_STRESS_BURNERS change the number of rounds, of
# entries at once and of burner workers (on a machine shared with other work).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
ROUNDS="${QUVO_STRESS_ROUNDS:-5}"
# Inside the round's display (the script calls itself there: xvfb-run's shell drops exported
# functions): CTest, then the test programs (Tests.*.exe, QUVO.*.exe) of this prefix that are
# still running once it is done.
if [ "${1:-}" = "--round" ]; then
  shift
  jobs=$1
  shift
  rc=0
  left=""
  ctest --output-on-failure --stop-on-failure -j"$jobs" "$@" || rc=$?
  for pid in $(pgrep -f '\.exe' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    case "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" in
    *Tests.*.exe* | *QUVO.*.exe*) left+=" $(tr '\0' ' ' <"/proc/$pid/cmdline")" ;;
    esac
  done
  if [ -n "$left" ]; then
    echo "stress: test programs still running after the round:$left" >&2
    [ "$rc" -ne 0 ] || rc=99
  fi
  exit "$rc"
fi

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
# Wine's error messages of every channel: a test program that dies without a word of its own
# usually leaves one there.
export WINEDEBUG="${WINEDEBUG:-err+all}"
source "$ROOT/scripts/wine-env.sh"

cores=$(nproc)
jobs="${QUVO_STRESS_JOBS:-$((2 * cores))}"
burners="${QUVO_STRESS_BURNERS:-$cores}"
stress-ng --cpu "$burners" --cpu-load 100 --quiet &
burner=$!
trap 'kill "$burner" 2>/dev/null || true; wait "$burner" 2>/dev/null || true' EXIT
echo "stress: $ROUNDS rounds of the suite, $jobs entries at once, $burners CPU burners on $cores cores"

cd "$BUILD"
for r in $(seq "$ROUNDS"); do
  start=$(date +%s)
  rm -f Testing/Temporary/LastTestsFailed.log
  rc=0
  quvo_in_display bash "$ROOT/scripts/stress.sh" --round "$jobs" "$@" || rc=$?
  took=$(($(date +%s) - start))
  if [ "$rc" -ne 0 ]; then
    failed=""
    [ -f Testing/Temporary/LastTestsFailed.log ] && failed=$(cut -d: -f2- Testing/Temporary/LastTestsFailed.log | paste -sd' ')
    [ -n "$failed" ] || failed="no entry failed; exit code $rc"
    # CTest's log holds each entry's exit code and output; the next run would overwrite it.
    kept="$BUILD/Testing/stress-round-$r.log"
    cp Testing/Temporary/LastTest.log "$kept" 2>/dev/null || kept=""
    echo "stress: round $r of $ROUNDS failed after ${took} s: $failed${kept:+ (log: $kept)}" >&2
    exit 1
  fi
  echo "stress: round $r of $ROUNDS passed in ${took} s"
done
echo "stress: all $ROUNDS rounds passed"

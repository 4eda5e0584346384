#!/usr/bin/env bash
# Runs the whole test suite five times in a row on a machine kept fully busy: a CPU burner
# (stress-ng) works on every core the run may use while CTest runs twice as many entries at once
# as there are such cores. A test that only passes on a quiet machine fails here. The first
# failing entry stops the run, which names it; so does a test program of this run still running
# after its round (a test process must not outlive its test). A test program that did not start
# for a cause in the library fails its entry (tests/run-test.sh names the cause); one restarted
# for a cause outside it is counted. Each round prints its time, its slowest entries and its
# restarts.
#
# The run uses the cores it is started on (`taskset -c 2-7 bash scripts/stress.sh`), or those of
# QUVO_STRESS_CPUS (a taskset list); the burner, CTest and Wine all stay on them. Arguments go to
# CTest (for example -R to stress a few entries); QUVO_STRESS_ROUNDS, QUVO_STRESS_JOBS and
# QUVO_STRESS_BURNERS change the number of rounds, of entries at once and of burner workers,
# QUVO_STRESS_SLOWEST the number of slowest entries shown.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
ROUNDS="${QUVO_STRESS_ROUNDS:-5}"

# Inside the round's display (the script calls itself there: xvfb-run's shell drops exported
# functions): CTest, then the test programs (Tests.*.exe, QUVO.*.exe) of this run that are still
# running once it is done. A process is this run's when its environment carries the run's mark:
# other checkouts run Wine on the same machine, possibly on the same prefix, and their programs
# are neither judged nor ended here.
if [ "${1:-}" = "--round" ]; then
  shift
  jobs=$1
  out=$2
  shift 2
  rc=0
  ctest --output-on-failure --stop-on-failure -j"$jobs" "$@" 2>&1 | tee "$out" || rc=$?
  left=""
  pids=()
  for pid in $(pgrep -f '\.exe' || true); do
    # A process that ended since pgrep listed it has no /proc entry left: the shell's own
    # redirection error is kept off the log with the rest.
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "QUVO_STRESS_RUN=$QUVO_STRESS_RUN" || continue
    cmd=$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null) || continue
    case "$cmd" in
    *Tests.*.exe* | *QUVO.*.exe*)
      left+=" [$pid] $cmd"
      pids+=("$pid")
      ;;
    esac
  done
  if [ -n "$left" ]; then
    echo "stress: test programs still running after the round:$left" >&2
    kill -KILL "${pids[@]}" 2>/dev/null || true
    [ "$rc" -ne 0 ] || rc=99
  fi
  exit "$rc"
fi

if [ -n "${QUVO_STRESS_CPUS:-}" ] && [ "${QUVO_STRESS_PINNED:-}" != "$QUVO_STRESS_CPUS" ]; then
  export QUVO_STRESS_PINNED="$QUVO_STRESS_CPUS"
  exec taskset -c "$QUVO_STRESS_CPUS" bash "$0" "$@"
fi

bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"
# The test runner turns Wine's error channels on for every test program and prints their lines
# when the program fails (a program that dies without a word of its own usually leaves one there).
source "$ROOT/scripts/wine-env.sh"

# nproc counts the cores of this process's affinity.
cores=$(nproc)
jobs="${QUVO_STRESS_JOBS:-$((2 * cores))}"
burners="${QUVO_STRESS_BURNERS:-$cores}"
slowest="${QUVO_STRESS_SLOWEST:-5}"
stress-ng --cpu "$burners" --cpu-load 100 --quiet &
burner=$!
trap 'kill "$burner" 2>/dev/null || true; wait "$burner" 2>/dev/null || true' EXIT
export QUVO_STRESS_RUN="$$-$(date +%s%N)"
echo "stress: $ROUNDS rounds of the suite, $jobs entries at once, $burners CPU burners on $cores cores ($(taskset -cp $$ | sed 's/.*: //'))"

cd "$BUILD"
for r in $(seq "$ROUNDS"); do
  start=$(date +%s)
  rm -f Testing/Temporary/LastTestsFailed.log
  out="$BUILD/Testing/stress-round-$r.out"
  mkdir -p Testing
  rc=0
  quvo_in_display bash "$ROOT/scripts/stress.sh" --round "$jobs" "$out" "$@" || rc=$?
  took=$(($(date +%s) - start))
  # CTest's result lines: "  3/812 Test  #34: VYR.SQLite3 ......   Passed    7.21 sec".
  # awk reads the whole list: a head that stopped reading could end sort by SIGPIPE, which
  # pipefail and set -e turned into a silent end of the whole run.
  top=$(sed -nE 's/.*Test +#[0-9]+: ([^ ]+) [ .*]*[A-Za-z*]+.* ([0-9]+\.[0-9]+) sec.*/\2 \1/p' "$out" |
    sort -rn | awk -v n="$slowest" 'NR <= n {printf "%s%s %.0f s", (NR > 1 ? ", " : ""), $2, $1}')
  # The runner's restart lines, by cause. The runner alone tells the causes apart: it starts a
  # program again only for a cause outside the library and fails the entry for any other, so a
  # restart never fails the round and a library cause fails it through CTest. No restart line
  # is grep's exit code 1, not a failure.
  restarts=$(grep -ah '^\[quvo\] restart: ' Testing/Temporary/LastTest.log 2>/dev/null | tr -d '\r' |
    sed 's/^\[quvo\] restart: //; s/ (exit code.*//' | sort | uniq -c | awk '{$1=$1; print}' | paste -sd';' || true)
  echo "stress: round $r: ${took} s; slowest: ${top:-none}; restarts: ${restarts:-none}"
  if [ "$rc" -ne 0 ]; then
    failed=""
    [ -f Testing/Temporary/LastTestsFailed.log ] && failed=$(cut -d: -f2- Testing/Temporary/LastTestsFailed.log | paste -sd' ')
    [ -n "$failed" ] || failed="no entry failed; exit code $rc"
    # CTest's log holds each entry's exit code and output; the next run would overwrite it.
    kept="$BUILD/Testing/stress-round-$r.log"
    cp Testing/Temporary/LastTest.log "$kept" 2>/dev/null || kept=""
    echo "stress: round $r of $ROUNDS failed after ${took} s: $failed${kept:+ (log: $kept, output: $out)}" >&2
    exit 1
  fi
  echo "stress: round $r of $ROUNDS passed in ${took} s"
done
echo "stress: all $ROUNDS rounds passed"

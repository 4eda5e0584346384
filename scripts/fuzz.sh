#!/usr/bin/env bash
# A fuzzing campaign: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Runs Fuzz.exe once per target (every target when none is named) for SECONDS seconds each
# (600 by default), one campaign per target and as many at once as there are cores (or
# QUVO_FUZZ_JOBS), under Wine in the virtual display. Prints per target the distinct inputs run
# (an input the campaign made before is skipped, and the leak checks' reruns do not count), the
# inputs per second and the findings, and ends with "N passed, N failed" (failed: the targets
# with findings). Findings land in <out>/fuzz-findings/<target>/, the logs in <out>/<target>.log.
#
# QUVO_FUZZ_JOBS    processes at once (default: the number of cores)
# QUVO_FUZZ_SEED    run seed of the inputs (default: the time), so a campaign can be run again
# QUVO_FUZZ_INPUTS  stop a target after this many distinct inputs as well
# QUVO_FUZZ_SLICE   distinct inputs per process (default: 100000); a target's run goes on in a
#                   fresh process, which reads the hashes of the inputs run before from <target>.seen
# QUVO_FUZZ_OUT     output folder (default: <build>/fuzz-campaign)
# QUVO_FUZZ_TIME_LIMIT  milliseconds an input may take before it counts as a hang (default: 2000);
#                   raise it on a loaded machine, where a slice of wall time is not the input's
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QUVO_BUILD_DIR:-$ROOT/build}"
FUZZ="$BUILD/bin/Fuzz.exe"

if [ "${1:-}" = "--run-one" ]; then
  # One target inside the display, in processes of at most QUVO_FUZZ_SLICE inputs, each going on
  # at the iteration where the last one ended (the inputs' names stay those of one long run): a
  # slow leak in a system decoder then never adds up to the memory limit. Its log, then its
  # summary line.
  target="$2" seconds="$3" seed="$4" inputs="$5"
  slice="${QUVO_FUZZ_SLICE:-100000}"
  started=$(date +%s)
  first=0 total=0 findings=0 spent=0 failure=""
  : >"$target.log"
  rm -f "$target.seen"
  while [ "$total" -lt "$inputs" ]; do
    left=$((seconds - ($(date +%s) - started)))
    [ "$left" -gt 0 ] || break
    count=$((inputs - total))
    [ "$count" -le "$slice" ] || count="$slice"
    set +e
    wine "$FUZZ" --target "$target" --seconds "$left" --run-seed "$seed" --first "$first" --inputs "$count" \
      --findings fuzz-findings --seen "$target.seen" ${QUVO_FUZZ_TIME_LIMIT:+--time-limit "$QUVO_FUZZ_TIME_LIMIT"} </dev/null >"$target.part.log" 2>&1
    rc=$?
    set -e
    # A log that cannot be read is a failed run, like one that ends without its result.
    if ! tr -d '\r' <"$target.part.log" >"$target.part.txt"; then
      failure="the log of $target's run could not be read (exit code $rc)"
      break
    fi
    cat "$target.part.txt" >>"$target.log"
    result=$(sed -n '/^RESULT /p' "$target.part.txt" | tail -n 1)
    next=$(sed -n 's/^NEXT //p' "$target.part.txt" | tail -n 1)
    if [ -z "$result" ] || [ -z "$next" ]; then
      failure="the run of $target ended without its result (exit code $rc)"
      break
    fi
    read -r _ _ n secs _ found <<<"$result"
    total=$((total + n))
    findings=$((findings + found))
    spent=$(awk -v a="$spent" -v b="$secs" 'BEGIN { printf "%.1f", a + b }')
    [ "$findings" -eq 0 ] || break
    # A process that stopped short of its inputs ran out of time (or of new inputs).
    [ "$n" -ge "$count" ] || break
    first="$next"
  done
  rm -f "$target.part.log" "$target.part.txt" "$target.seen"
  if [ -n "$failure" ]; then
    echo "$failure" >>"$target.log"
    findings=$((findings + 1))
  fi
  rate=$(awk -v n="$total" -v s="$spent" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
  echo "RESULT $target $total $spent $rate $findings"
  exit 0
fi

if [ "${1:-}" = "--inner" ]; then
  shift
  seconds="$1" seed="$2" inputs="$3" jobs="$4"
  shift 4
  if [ $# -eq 0 ]; then
    mapfile -t targets < <(wine "$FUZZ" --list </dev/null | tr -d '\r')
  else
    targets=("$@")
  fi
  printf '%s\n' "${targets[@]}" |
    xargs -P "$jobs" -I{} bash "$0" --run-one {} "$seconds" "$seed" "$inputs" >results.txt
  exit 0
fi

if [ ! -f "$FUZZ" ]; then
  echo "Fuzz.exe is not built: run scripts/build.sh first" >&2
  exit 1
fi
seconds="${1:-600}"
[ $# -gt 0 ] && shift
seed="${QUVO_FUZZ_SEED:-$(date +%s)}"
inputs="${QUVO_FUZZ_INPUTS:-1000000000000}"
jobs="${QUVO_FUZZ_JOBS:-$(nproc)}"
out="${QUVO_FUZZ_OUT:-$BUILD/fuzz-campaign}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

source "$ROOT/scripts/wine-env.sh"
# The web target talks to its own server on 127.0.0.1: no proxy may stand between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
echo "Fuzzing for $seconds s per target, run seed $seed, $jobs at once; output in $out"
(cd "$out" && quvo_in_display bash "$ROOT/scripts/fuzz.sh" --inner "$seconds" "$seed" "$inputs" "$jobs" "$@")

passed=0
failed=0
printf '%-18s %12s %10s %9s\n' target inputs inputs/s findings
while read -r _ target count secs rate findings; do
  printf '%-18s %12s %10s %9s\n' "$target" "$count" "$rate" "$findings"
  if [ "$findings" = "0" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tr -d '\r' <"$out/$target.log" | sed -n 's/^FINDING/    &/p'
  fi
done < <(sort "$out/results.txt")
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/bin/bash
# Runs one test entry's program under Wine and answers whether it passed. The program prints a
# line when main starts and one when it ends: an exit code of 0 without the closing line is a
# failure (a process that vanished), and the exit code is printed whenever it is not 0, so the
# log says how a program died. A program that never reached main (no opening line: Wine failed
# to start it, which a loaded machine sometimes shows) is started once more, and the log says so.
exe=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  wine "$exe" "$@" 2>&1 | tee "$log"
  # The program's own exit code never reads as the skip code below.
  local rc=${PIPESTATUS[0]}
  [ "$rc" -ne "$SKIPPED" ] || rc=1
  return "$rc"
}

# A skipped test has not passed. An entry whose every test skipped fails; one with some skipped
# ends with the exit code $SKIPPED, which CTest reports as a skipped entry (SKIP_RETURN_CODE),
# and says how many. Only a run that passed otherwise gets there, and never one that printed a
# crash report (CTest's own check of the output, which a skipped entry no longer gets).
SKIPPED=77
skips() {
  local out skipped passed
  out=$(tr -d '\r' <"$log")
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$out" | tail -n 1)
  [ -n "$skipped" ] || return 0
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$out" | tail -n 1)
  if grep -Eq 'Unhandled exception|Unhandled page fault|starting debugger|the test run crashed' <<<"$out"; then
    echo "[quvo] the log reports a crash"
    exit 1
  fi
  if [ "${passed:-0}" -eq 0 ]; then
    echo "[quvo] every test skipped ($skipped): nothing ran"
    exit 1
  fi
  echo "[quvo] $skipped of $((passed + skipped)) tests skipped (their places are above)"
  exit "$SKIPPED"
}

run "$@"
rc=$?
if ! grep -q '^\[quvo\] test program started' "$log"; then
  echo "[quvo] the test program did not start (exit code $rc); starting it once more"
  run "$@"
  rc=$?
  if ! grep -q '^\[quvo\] test program started' "$log"; then
    echo "[quvo] the test program did not start again (exit code $rc)"
    [ "$rc" -ne 0 ] || rc=1
    exit "$rc"
  fi
fi
if [ "$rc" -ne 0 ]; then
  echo "[quvo] the test program's exit code: $rc"
  exit "$rc"
fi
if ! grep -q '^\[quvo\] test program ended' "$log"; then
  echo "[quvo] the test program ended without its closing line"
  exit 1
fi
skips
exit 0

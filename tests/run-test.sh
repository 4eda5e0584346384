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
  return "${PIPESTATUS[0]}"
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
exit 0

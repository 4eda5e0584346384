#!/bin/bash
# Runs one test entry's program under Wine and answers whether it passed. The program prints a
# line when main starts and one when it ends: an exit code of 0 without the closing line is a
# failure (a process that vanished), and the exit code is printed whenever it is not 0, so the
# log says how a program died.
#
# A program that never reached main (no opening line) is judged by what Wine said and the exit
# code: a DLL that was not found, a DLL whose start-up failed (the library's own DllMain and
# static initialisers run there), a crash or any death that Wine does not explain fails the entry
# at once with that cause, since starting it again would hide a fault a host would meet. Only a
# cause that lies outside the program (the process killed by a Unix signal before it printed
# anything, Wine's launcher or server failing to create it, Wine failing to lay out its address
# space before any module is mapped) starts it once more, and the log says
# so in a line "[quvo] restart: <cause> (exit code N)", which scripts/stress.sh counts.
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

# Why a program that printed nothing of its own did not start: "outside: ..." for a cause that
# lies outside the program, anything else for one in it (or one nobody can place).
start_failure() {
  local rc=$1 out line
  out=$(tr -d '\r' <"$log")
  if grep -Eq 'err:module:import_dll .* not found' <<<"$out"; then
    echo "a DLL it needs was not found: $(grep -Eo 'Library [^ ]+' <<<"$out" | head -n 1 | cut -d' ' -f2)"
  elif grep -Eq 'err:module:LdrInitializeThunk "[^"]+" failed to initialize' <<<"$out"; then
    echo "the start-up of $(grep -Eo '"[^"]+" failed to initialize' <<<"$out" | head -n 1 | cut -d'"' -f2) failed" \
      "($(grep -Eo 'status [0-9a-f]{8}' <<<"$out" | head -n 1))"
  elif grep -Eq 'Unhandled exception|Unhandled page fault|starting debugger|the test run crashed' <<<"$out"; then
    echo "it crashed before main"
  elif [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ] && ! grep -q . <<<"$out"; then
    echo "outside: Wine's process was killed by signal $((rc - 128)) before it printed anything"
  elif line=$(grep -Em1 'virtual_alloc_first_teb|failed to map the shared user data' <<<"$out"); then
    # Wine's ntdll could not place the process's first thread block or the shared user data at
    # their fixed addresses: the address space was set up wrongly before any module was mapped.
    echo "outside: Wine could not set up the process's address space: $line"
  elif line=$(grep -Em1 '^wine: |^wineserver: |preloader: ' <<<"$out"); then
    echo "outside: Wine did not create the process: $line"
  else
    echo "Wine gave no reason"
  fi
}

run "$@"
rc=$?
if ! grep -q '^\[quvo\] test program started' "$log"; then
  cause=$(start_failure "$rc")
  if [ "${cause#outside: }" = "$cause" ]; then
    echo "[quvo] the test program did not start: $cause (exit code $rc)"
    [ "$rc" -ne 0 ] || rc=1
    exit "$rc"
  fi
  echo "[quvo] restart: ${cause#outside: } (exit code $rc)"
  run "$@"
  rc=$?
  if ! grep -q '^\[quvo\] test program started' "$log"; then
    echo "[quvo] the test program did not start again: $(start_failure "$rc") (exit code $rc)"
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

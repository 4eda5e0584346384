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
#
# Wine reports such causes on its error channels, so the program runs with all of them on
# (WINEDEBUG gets "err+all" added). Their lines are the run's evidence but not its output: those of
# any channel but "module" (which the project's Wine environment always shows) stay off the output
# while the program runs, and a run that fails prints them at its end.
exe=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+all"
# A line of Wine's error channels ("err:virtual:virtual_alloc_first_teb ...", with a time stamp
# or process and thread ids in front when WINEDEBUG asks for them), and the ones always shown.
WINE_ERROR='^([0-9a-f.]+:)*err:[A-Za-z0-9_]+:'
WINE_ERROR_SHOWN='^([0-9a-f.]+:)*err:module:'

# The lines of the log that the output shows (sed -u passes each line on as it comes).
shown() {
  sed -u -E "\#$WINE_ERROR#{\#$WINE_ERROR_SHOWN#!d}" "$@"
}

run() {
  wine "$exe" "$@" 2>&1 | tee "$log" | shown
  # The program's own exit code never reads as the skip code below.
  local rc=${PIPESTATUS[0]}
  [ "$rc" -ne "$SKIPPED" ] || rc=1
  return "$rc"
}

# Ends a failed run with its exit code (1 for 0) after the Wine errors that its output left out.
fail() {
  local rc=$1 held
  held=$(grep -E "$WINE_ERROR" "$log" | grep -Ev "$WINE_ERROR_SHOWN")
  if [ -n "$held" ]; then
    echo "[quvo] Wine's error messages of the run:"
    echo "$held"
  fi
  [ "$rc" -ne 0 ] || rc=1
  exit "$rc"
}

# A skipped test has not passed. An entry whose every test skipped fails; one with some skipped
# ends with the exit code $SKIPPED, which CTest reports as a skipped entry (SKIP_RETURN_CODE),
# and says how many. Only a run that passed otherwise gets there, and never one that printed a
# crash report (CTest's own check of the output, which a skipped entry no longer gets).
SKIPPED=77
skips() {
  local out skipped passed
  out=$(shown "$log" | tr -d '\r')
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$out" | tail -n 1)
  [ -n "$skipped" ] || return 0
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' <<<"$out" | tail -n 1)
  if grep -Eq 'Unhandled exception|Unhandled page fault|starting debugger|the test run crashed' <<<"$out"; then
    echo "[quvo] the log reports a crash"
    fail 1
  fi
  if [ "${passed:-0}" -eq 0 ]; then
    echo "[quvo] every test skipped ($skipped): nothing ran"
    fail 1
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
  elif grep -q 'ShellExecuteEx failed: File not found' <<<"$out"; then
    # Wine's launcher found no program file at the path CTest gave (a build that did not make it).
    echo "its program file was not found"
  elif grep -Eq 'err:module:LdrInitializeThunk "[^"]+" failed to initialize' <<<"$out"; then
    echo "the start-up of $(grep -Eo '"[^"]+" failed to initialize' <<<"$out" | head -n 1 | cut -d'"' -f2) failed" \
      "($(grep -Eo 'status [0-9a-f]{8}' <<<"$out" | head -n 1))"
  elif grep -Eq 'Unhandled exception|Unhandled page fault|starting debugger|the test run crashed' <<<"$out"; then
    echo "it crashed before main"
  elif [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ] && ! shown "$log" | grep -q .; then
    echo "outside: Wine's process was killed by signal $((rc - 128)) before it printed anything"
  elif line=$(grep -Em1 'virtual_alloc_first_teb|failed to map the shared user data' <<<"$out"); then
    # Wine's ntdll could not place the process's first thread block or the shared user data at
    # their fixed addresses (c0000018, exit code 1), before any module was mapped. The set-up
    # installs Debian's wine64-preloader, which reserves those addresses first; Debian's wine64
    # alone is an executable at 0x7d000000 whose C heap Linux starts at a random place in the
    # gigabyte above it, now and then over 0x7ffe0000 (about one start in a few thousand).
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
    fail "$rc"
  fi
  echo "[quvo] restart: ${cause#outside: } (exit code $rc)"
  run "$@"
  rc=$?
  if ! grep -q '^\[quvo\] test program started' "$log"; then
    cause=$(start_failure "$rc")
    echo "[quvo] the test program did not start again: ${cause#outside: } (exit code $rc)"
    fail "$rc"
  fi
fi
if [ "$rc" -ne 0 ]; then
  echo "[quvo] the test program's exit code: $rc"
  fail "$rc"
fi
if ! grep -q '^\[quvo\] test program ended' "$log"; then
  echo "[quvo] the test program ended without its closing line"
  fail 1
fi
skips
exit 0

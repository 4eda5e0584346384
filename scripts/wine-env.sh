# Environment of every Wine run of the project (sourced by the other scripts).
export WINEPREFIX="${QUVO_WINEPREFIX:-$HOME/.wine-quvo}"
export WINEARCH=win64
# Wine's error messages show a DLL that was not found; tests/run-test.sh turns on every error
# channel for a test program and shows their lines when it fails.
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8
export TZ=UTC

# Runs a command inside a virtual display with one persistent wineserver and answers its exit
# code. Wine's own services start first, inside the display (top-level windows need its driver)
# and detached from the command's output pipes (a service started later would keep them open).
# Wine ends its desktop process (explorer.exe) a moment after the last program on the desktop has
# ended, and the next program that needs the desktop starts a new one, which keeps that program's
# stderr open: CTest would then wait for the pipe until the entry's time-out although the test
# program had ended (Wine's server holds the pipe for the handles the desktop process inherited).
# A console program that waits on a pipe without data for the whole session keeps the first
# desktop process, started here without the command's pipes.
# Wine is stopped before the display goes away, so no Wine process loses its X connection.
# The end stops the prefix's wineserver, which would end the programs of any other run on the same
# prefix without a word: runs on one prefix therefore take turns, through a lock beside it.
quvo_in_display() {
  flock -o "$WINEPREFIX.lock" xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    wineserver -p
    keep=$(mktemp -d)
    mkfifo "$keep/desktop"
    # The start-up programs write their errors to files, shown when Wine does not start (the
    # channel "virtual" names an address space Wine could not lay out, tests/run-test.sh).
    startup_debug="$WINEDEBUG,err+virtual"
    # The keeper reads a pipe whose write end it holds itself, so its read never ends
    # (wineserver -k ends it); it says "ready" once it is on the desktop.
    (exec 9<>"$keep/desktop"; WINEDEBUG="$startup_debug" exec wine cmd /c "echo ready& pause" \
      <"$keep/desktop" >"$keep/ready" 2>"$keep/keeper.err") &
    while ! grep -q ready "$keep/ready" 2>/dev/null; do
      [ "$SECONDS" -lt 120 ] || break
      sleep 0.1
    done
    started() { WINEDEBUG="$startup_debug" wine "$@" </dev/null >/dev/null 2>"$keep/start.err"; }
    # Starts the desktop process (a console program alone does not always start it; rundll32
    # makes a window) without the pipes of the command, and the keeper then holds it.
    if ! grep -q ready "$keep/ready" 2>/dev/null || ! started cmd /c exit ||
      ! started rundll32.exe user32.dll,MessageBeep; then
      echo "Wine does not start in the virtual display" >&2
      cat "$keep/keeper.err" "$keep/start.err" 2>/dev/null | grep -E "^(wine|err:)" | head -n 5 >&2
      wineserver -k; wait; rm -rf "$keep"; exit 1
    fi
    set +e
    "$@"
    rc=$?
    wineserver -k
    wineserver -w
    wait
    rm -rf "$keep"
    exit $rc' quvo "$@"
}

# Environment of every Wine run of the project (sourced by the other scripts).
export WINEPREFIX="${QUVO_WINEPREFIX:-$HOME/.wine-quvo}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8
export TZ=UTC

# Runs a command inside a virtual display with one persistent wineserver and answers its exit
# code. Wine's own services start first, inside the display (top-level windows need its driver)
# and detached from the command's output pipes (a service started later would keep them open).
# Wine is stopped before the display goes away, so no Wine process loses its X connection.
quvo_in_display() {
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    wineserver -p
    if ! wine cmd /c exit </dev/null >/dev/null 2>&1; then
      echo "Wine does not start in the virtual display" >&2
      wineserver -k; exit 1
    fi
    set +e
    "$@"
    rc=$?
    wineserver -k
    wineserver -w
    exit $rc' quvo "$@"
}

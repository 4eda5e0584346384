# Environment of every Wine run of the project (sourced by the other scripts).
export WINEPREFIX="${QUVO_WINEPREFIX:-$HOME/.wine-quvo}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8
export TZ=UTC

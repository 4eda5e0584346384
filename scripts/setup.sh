#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine and prepares the Wine
# prefix. Idempotent and quiet when everything is there already.
set -euo pipefail

PACKAGES=(g++-mingw-w64-x86-64-posix wine64 xvfb xauth libz-mingw-w64-dev cmake ninja-build ccache
  googletest fonts-dejavu-core fonts-liberation)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Wine prefix of the project: fonts, Windows 10, no crash dialog, unmanaged windows.
source "$(dirname "$0")/wine-env.sh"
STAMP="$WINEPREFIX/.quvo-prefix-v1"
if [ ! -f "$STAMP" ]; then
  echo "setup: preparing the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -f /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  reg_file=$(mktemp --suffix=.reg)
  cat > "$reg_file" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="DejaVu Sans"
"Arial"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"Consolas"="DejaVu Sans Mono"
REG
  wine regedit "$reg_file" >/dev/null 2>&1
  rm -f "$reg_file"
  wine winecfg -v win10 >/dev/null 2>&1 || true
  wineserver -w
  touch "$STAMP"
fi

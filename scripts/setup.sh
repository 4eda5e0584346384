#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine and prepares the Wine
# prefix. Idempotent and quiet when everything is there already; any step that fails stops it
# with one line saying what is missing.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/packages.sh"

fail() { echo "setup: $*" >&2; exit 1; }

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq || fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || fail "apt-get install of ${missing[*]} failed"
fi

absent=()
for c in "${COMMANDS[@]}"; do command -v "$c" >/dev/null 2>&1 || absent+=("command $c"); done
for f in "${FILES[@]}"; do [ -e "$f" ] || absent+=("file $f"); done
[ ${#absent[@]} -eq 0 ] || fail "missing after install: ${absent[*]}"

# sqlite3.dll beside the binaries of the build folder (built once per pinned version).
bash "$HERE/setup-sqlite.sh"

# The Wine prefix of the project: fonts, Windows 10, no crash dialog, unmanaged windows.
source "$HERE/wine-env.sh"
STAMP="$WINEPREFIX/.quvo-prefix-v2"
FONTS="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$STAMP" ]; then
  echo "setup: preparing the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # wineboot's exit code is not reliable without a display; the registry files tell.
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot did not create the prefix $WINEPREFIX"
  mkdir -p "$FONTS"
  cp -f /usr/share/wine/fonts/* "$FONTS/"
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
  wine regedit "$reg_file" >/dev/null 2>&1 || fail "regedit could not import the prefix settings"
  rm -f "$reg_file"
  wine winecfg -v win10 >/dev/null 2>&1 || fail "winecfg could not set the Windows version"
  wineserver -w
  grep -q '"CurrentMajorVersionNumber"=dword:0000000a' "$WINEPREFIX/system.reg" \
    || fail "the Wine prefix does not report Windows 10"
  touch "$STAMP"
fi
# Checked on every run: a prefix without Wine's fonts changes what every text test measures.
[ -f "$FONTS/tahoma.ttf" ] || fail "the Wine prefix has no fonts ($FONTS/tahoma.ttf is missing); remove $WINEPREFIX and run again"

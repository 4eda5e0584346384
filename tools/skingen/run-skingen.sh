#!/usr/bin/env bash
# Runs SkinGen under Wine without a display: run-skingen.sh <SkinGen.exe> <light file> <dark file>.
# The files are written into their folder under their own names (Wine reaches it through Z:).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$ROOT/scripts/wine-env.sh"
unset DISPLAY
exe="$1"
out="$(dirname "$2")"
cd "$out"
rm -f "$2" "$3"
wine "$exe" "$(basename "$2")" "$(basename "$3")" </dev/null
test -s "$2" && test -s "$3"

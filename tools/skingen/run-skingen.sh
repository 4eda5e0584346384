#!/usr/bin/env bash
# Runs SkinGen under Wine without a display: run-skingen.sh <SkinGen.exe> <output folder>.
# The files are written into the folder under their own names (Wine reaches it through Z:).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
source "$ROOT/scripts/wine-env.sh"
unset DISPLAY
exe="$1"
out="$2"
mkdir -p "$out"
cd "$out"
rm -f DefaultSkin.bin DefaultSkinDark.bin DefaultSkins.sha256 DefaultSkins.contact.bmp DragLink.cur DragRemove.cur \
  PLUGINSVIEW_*.bin BRANDBOX_*.bin
wine "$exe" . </dev/null
for f in DefaultSkin.bin DefaultSkinDark.bin DefaultSkins.sha256 DefaultSkins.contact.bmp DragLink.cur DragRemove.cur \
  PLUGINSVIEW_PACKAGE.bin PLUGINSVIEW_CATEGORIES.bin PLUGINSVIEW_SETTINGS.bin \
  BRANDBOX_IMAGE_LIGHT.bin BRANDBOX_IMAGE_DARK.bin BRANDBOX_SEARCH.bin; do
  test -s "$f"
done

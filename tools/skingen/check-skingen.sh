#!/usr/bin/env bash
# Runs SkinGen twice into fresh folders and checks that both runs wrote the same bytes and that
# the manifest equals the committed tools/skingen/DefaultSkins.sha256 (which the library's tests
# hold the compiled skins against): check-skingen.sh <SkinGen.exe>. Prints each run's time.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
  start=$(date +%s%N)
  bash "$ROOT/tools/skingen/run-skingen.sh" "$exe" "$work/$run"
  end=$(date +%s%N)
  echo "SkinGen run $run: $(( (end - start) / 1000000 )) ms"
done
status=0
for f in "$work/1"/*; do
  name="$(basename "$f")"
  if ! cmp -s "$f" "$work/2/$name"; then
    echo "The two runs wrote different $name" >&2
    status=1
  fi
done
if ! cmp -s "$work/1/DefaultSkins.sha256" "$ROOT/tools/skingen/DefaultSkins.sha256"; then
  echo "The manifest differs from tools/skingen/DefaultSkins.sha256:" >&2
  diff "$ROOT/tools/skingen/DefaultSkins.sha256" "$work/1/DefaultSkins.sha256" >&2 || true
  status=1
fi
exit $status

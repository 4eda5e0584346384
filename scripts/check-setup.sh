#!/usr/bin/env bash
# Proves that the set-up installs everything the scripts, CMake and the tests use: every command
# and file they need must come from a package in scripts/packages.sh or from a package those
# depend on. A tool installed by hand on this machine can then never hide a missing install step.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/packages.sh"
bash "$HERE/setup.sh"

# The installed dependency closure of a list of packages, into the associative array named first.
closure_of() {
  local -n into=$1
  shift
  local line name
  while read -r line; do
    name=${line#*: }
    name=${name#<}; name=${name%>}; name=${name%%:*}
    [ -n "$name" ] && into[$name]=1
  done < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "$@" 2>/dev/null | sed 's/^ *|\{0,1\}//')
}
declare -A closure=() sample_closure=()
closure_of closure "${PACKAGES[@]}"
# The sample's set-up installs its part alone, so its commands and files must come from that part.
closure_of sample_closure "${SAMPLE_PACKAGES[@]}"

errors=0
owner_of() {
  local path=$1 real owners
  real=$(readlink -f "$path")
  # No owner at all is not an error here: the caller reports it by name.
  owners=$(dpkg -S "$real" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
  printf '%s\n' "$owners" | grep -v '^diversion' | head -n 1 | sed 's/: .*//; s/:[a-z0-9]*//g; s/,/ /g'
}
check() {
  local what=$1 path=$2 part=${3:-} pkgs p
  pkgs=$(owner_of "$path")
  if [ -z "$pkgs" ]; then
    echo "check-setup: $what ($path) belongs to no installed package" >&2; errors=$((errors + 1)); return
  fi
  if [ "$part" = sample ]; then
    for p in $pkgs; do [ -n "${sample_closure[$p]:-}" ] && return; done
    echo "check-setup: $what comes from package '$pkgs', which the sample's part of scripts/packages.sh neither lists nor depends on" >&2
  else
    for p in $pkgs; do [ -n "${closure[$p]:-}" ] && return; done
    echo "check-setup: $what comes from package '$pkgs', which scripts/packages.sh neither lists nor depends on" >&2
  fi
  errors=$((errors + 1))
}
for c in "${COMMANDS[@]}"; do
  path=$(command -v "$c" || true) # a missing command is reported just below
  if [ -z "$path" ]; then echo "check-setup: command $c is not installed" >&2; errors=$((errors + 1)); continue; fi
  check "command $c" "$path"
done
for f in "${FILES[@]}"; do
  if [ ! -e "$f" ]; then echo "check-setup: file $f is not installed" >&2; errors=$((errors + 1)); continue; fi
  check "file $f" "$f"
done
for c in "${SAMPLE_COMMANDS[@]}"; do
  path=$(command -v "$c" || true) # a missing command is reported just below
  if [ -z "$path" ]; then echo "check-setup: command $c is not installed" >&2; errors=$((errors + 1)); continue; fi
  check "command $c" "$path" sample
done
for f in "${SAMPLE_FILES[@]}"; do
  if [ ! -e "$f" ]; then echo "check-setup: file $f is not installed" >&2; errors=$((errors + 1)); continue; fi
  check "file $f" "$f" sample
done
[ "$errors" -eq 0 ] || exit 1
echo "check-setup: every command and file the build uses comes from the set-up's packages"

#!/usr/bin/env bash
# Orvane Tessel keyed through its side-chain bus in Ardour 7 (Debian's ardour, run headless through
# ardour7-lua): the plug-in installed into a private HOME, scanned by Ardour's own VST3 scanner, and
# a session in which a send from one track feeds the side chain of the plug-in on another
# (tools/ardour/side-chain-session.lua). The keyed track's band dips by its range while the key
# plays, and comes back when it stops.
set -euo pipefail
install_script="$1"
build="$2"
session_script="$3"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"

fail() {
    echo "FAIL: $*"
    exit 1
}

command -v ardour7-lua >/dev/null || fail "ardour7-lua is missing (tools/install-packages.sh --tests installs ardour)"
bash "$install_script" "$build" > /dev/null
# Ardour takes a scan only if it is newer than the plug-in, to the second: the copy is dated a
# minute back, so a scan in the same second as the installation counts.
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +
scan="$(LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Orvane Tessel.vst3" 2>&1)" ||
    fail "Ardour's scanner failed: $scan"
info="$(cat "$HOME"/.cache/ardour7/vst/*.v3i)"
[[ "$info" == *'n_inputs="2"'*'n_aux_inputs="2"'* ]] || fail "Ardour sees no stereo side-chain bus: $info"

out="$(cd "$home" && timeout 300 ardour7-lua "$session_script" "$home/session" 2>&1)" ||
    fail "the session did not run: $out"
levels="$(printf '%s\n' "$out" | sed -n 's/^keyed track peak: //p')"
[ -n "$levels" ] || fail "no levels: $out"
read -r before keyed after _ <<< "$levels"
awk -v b="$before" -v k="$keyed" -v a="$after" 'BEGIN {
    exit !(b > -21 && b < -19 && k < b - 4 && k > b - 8 && a > b - 1) }' ||
    fail "the keyed track's peak went $before -> $keyed -> $after dBFS (expected -20, about -26, then back)"
echo "Ardour: the keyed track's peak went $before -> $keyed -> $after dBFS as the key played and stopped"

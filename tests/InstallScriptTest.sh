#!/usr/bin/env bash
# The install script as a user runs it, into a private HOME: --help, an install started from
# another folder, refusals (no build folder, an empty one, two folders, no HOME) that say what to
# do and leave the installation as it was, a second install over the first, and --uninstall.
set -euo pipefail
script="$1"
build="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
installed=(".vst3/Orvane Tessel.vst3" ".lv2/Orvane Tessel.lv2" ".local/bin/orvane-tessel")

fail() {
    echo "FAIL: $*"
    exit 1
}

out="$(bash "$script" --help)"
[[ "$out" == *"--uninstall"* ]] || fail "--help does not describe --uninstall"
[ ! -e "$home/.vst3" ] || fail "--help installed something"

(cd / && bash "$script" "$build") > "$home/log" 2>&1 || fail "install from / failed: $(cat "$home/log")"
for path in "${installed[@]}"; do
    [ -e "$home/$path" ] || fail "not installed: $path"
done
[ -x "$home/.local/bin/orvane-tessel" ] || fail "the Standalone is not executable"

marker="$home/.vst3/Orvane Tessel.vst3/left-from-before"
touch "$marker"
if (cd / && bash "$script" "$home/no-such-build") 2> "$home/err"; then
    fail "a missing build folder was accepted"
fi
grep -q "no build folder" "$home/err" || fail "unclear message: $(cat "$home/err")"
mkdir "$home/empty-build"
if bash "$script" "$home/empty-build" 2> "$home/err"; then
    fail "an incomplete build was accepted"
fi
grep -q "no complete build" "$home/err" || fail "unclear message: $(cat "$home/err")"
grep -q "build it first" "$home/err" || fail "no advice: $(cat "$home/err")"
if grep -q "'/VST3" "$home/err"; then
    fail "a path made of nothing: $(cat "$home/err")"
fi
if bash "$script" "$build" "$build" 2> "$home/err"; then
    fail "a second argument was ignored"
fi
grep -q "one build folder at most" "$home/err" || fail "unclear message: $(cat "$home/err")"
if env -u HOME bash "$script" "$build" 2> "$home/err"; then
    fail "ran without HOME"
fi
grep -q "HOME is not set" "$home/err" || fail "unclear message without HOME: $(cat "$home/err")"
[ -e "$marker" ] || fail "a refused run touched the installation"

bash "$script" "$build" > /dev/null
[ ! -e "$marker" ] || fail "a second install kept the old files"
if ls -a "$home/.vst3" "$home/.lv2" "$home/.local/bin" | grep -q -E "installing|previous"; then
    fail "temporary copies left behind"
fi

bash "$script" --uninstall > /dev/null
for path in "${installed[@]}"; do
    [ ! -e "$home/$path" ] || fail "still installed after --uninstall: $path"
done
echo "install script: every check held"

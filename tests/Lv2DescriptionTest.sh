#!/usr/bin/env bash
# The LV2 bundle's description checked by lv2_validate (Debian's lv2-dev, with sord_validate from
# sordi) against the installed LV2 specifications: any report is an error.
set -euo pipefail
bundle="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

command -v lv2_validate >/dev/null || fail "lv2_validate is missing (tools/install-packages.sh --tests installs lv2-dev and sordi)"
# lv2_validate passes its arguments on unquoted: the files go to a folder without spaces.
cp "$bundle"/*.ttl "$work/"
report="$(lv2_validate "$work"/*.ttl 2>&1 || true)"
[[ "$report" == *"Found "* ]] || fail "lv2_validate did not run: $report"

[[ "$report" != *"error:"* && "$report" != *"warning:"* ]] || fail "lv2_validate reports: $report"
# The reserved parameters are readable, not writable (no automation lanes); the others are both.
writable="$(awk '/^\tpatch:writable/ { on = 1; next } on { print } on && / ;$/ { exit }' "$work/dsp.ttl")"
readable="$(awk '/^\tpatch:readable/ { on = 1; next } on { print } on && / ;$/ { exit }' "$work/dsp.ttl")"
reserved='plug:(global_eq_style|multipeak_enabled|band[0-9]_(specttilt|multimode|multithresh|multiagg)|band[0-35-7]_pre)[ ,;]'
if printf '%s\n' "$writable" | grep -q -E "$reserved"; then
    fail "reserved parameters are writable: $(printf '%s\n' "$writable" | grep -E "$reserved" | tr -d '\t' | tr '\n' ' ')"
fi
[ "$(printf '%s\n' "$readable" | grep -c -E "$reserved")" = 41 ] || fail "the reserved parameters are not all readable"
for kept in band0_gain band4_pre band_shape bypass; do
    printf '%s\n' "$writable" | grep -q "plug:$kept[ ,;]" || fail "$kept is not writable"
done
for file in manifest.ttl dsp.ttl ui.ttl orvane.ttl; do
    [ -e "$work/$file" ] || fail "the bundle has no $file"
done
echo "LV2 description: lv2_validate reports nothing ($(printf '%s\n' "$report" | tail -1))"

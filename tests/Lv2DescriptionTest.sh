#!/usr/bin/env bash
# The LV2 bundle's description checked by lv2_validate (Debian's lv2-dev, with sord_validate from
# sordi) against the installed LV2 specifications. The one kind of report left is JUCE's: it gives
# each parameter (an lv2:Parameter, set through patch messages) its group and its enumeration or
# toggle hint with pg:group and lv2:portProperty, which the specifications define for ports only;
# hosts read them there, so they stay. Anything else is an error of ours.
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

# Each report is a block: the error line, then the subject, the property and the object.
unexpected="$(printf '%s\n' "$report" | awk '
    /^error:/ { if (block != "") print block; block = $0; lines = 0; next }
    block != "" { block = block " | " $0; if (++lines == 3) { print block; block = "" } }
    END { if (block != "") print block }' |
    grep -v -E 'Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \| +https://orvane.studio/plugins/tessel:[a-z0-9_]+ \| +http://lv2plug.in/ns/(ext/port-groups#group|lv2core#portProperty)' || true)"
[ -z "$unexpected" ] || fail "lv2_validate reports: $unexpected"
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
echo "LV2 description: only JUCE's parameter hints are reported ($(printf '%s\n' "$report" | tail -1))"

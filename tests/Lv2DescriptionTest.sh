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
for file in manifest.ttl dsp.ttl ui.ttl orvane.ttl; do
    [ -e "$work/$file" ] || fail "the bundle has no $file"
done
echo "LV2 description: only JUCE's parameter hints are reported ($(printf '%s\n' "$report" | tail -1))"

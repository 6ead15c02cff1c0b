#!/usr/bin/env bash
# Copies the built VST3, LV2 and Standalone into the current user's plug-in folders.
set -euo pipefail

build="${1:-build/release}"
artefacts="$build/OrvaneTessel_artefacts/Release"

vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
bin_dir="$HOME/.local/bin"
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir"

rm -rf "$vst3_dir/Orvane Tessel.vst3" "$lv2_dir/Orvane Tessel.lv2"
cp -R "$artefacts/VST3/Orvane Tessel.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/Orvane Tessel.lv2" "$lv2_dir/"
install -m 755 "$artefacts/Standalone/Orvane Tessel" "$bin_dir/orvane-tessel"

echo "Installed Orvane Tessel:"
echo "  VST3        $vst3_dir/Orvane Tessel.vst3"
echo "  LV2         $lv2_dir/Orvane Tessel.lv2"
echo "  Standalone  $bin_dir/orvane-tessel"

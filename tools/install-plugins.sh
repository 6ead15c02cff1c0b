#!/usr/bin/env bash
# Installs the built VST3, LV2 and Standalone into the current user's folders, or removes them.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: install-plugins.sh [BUILD_FOLDER]
       install-plugins.sh --uninstall
       install-plugins.sh --help

Installs Orvane Tessel from BUILD_FOLDER (default: build/release in this repository) for the
current user:
  VST3        ~/.vst3/Orvane Tessel.vst3
  LV2         ~/.lv2/Orvane Tessel.lv2
  Standalone  ~/.local/bin/orvane-tessel
Everything is checked before anything is touched; an installation that fails leaves the one
before it in place. --uninstall removes the three again.
TEXT
}

if [ -z "${HOME:-}" ]; then
    echo "install-plugins.sh: HOME is not set, and it decides where the plug-ins go; set it to your home folder (HOME=/home/you)" >&2
    exit 1
fi
if [ "$#" -gt 1 ]; then
    echo "install-plugins.sh: takes one build folder at most, not $# arguments (see --help)" >&2
    exit 2
fi

vst3_target="$HOME/.vst3/Orvane Tessel.vst3"
lv2_target="$HOME/.lv2/Orvane Tessel.lv2"
bin_target="$HOME/.local/bin/orvane-tessel"

case "${1:-}" in
    -h|--help)
        usage
        exit 0
        ;;
    --uninstall)
        for target in "$vst3_target" "$lv2_target" "$bin_target"; do
            if [ -e "$target" ]; then
                rm -rf "$target"
                echo "Removed $target"
            fi
        done
        exit 0
        ;;
    -*)
        echo "install-plugins.sh: unknown option '$1' (see --help)" >&2
        exit 2
        ;;
esac

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build/release}"
if [ ! -d "$build" ]; then
    echo "install-plugins.sh: no build folder at '$build'; build first (see the README), or name the folder" >&2
    exit 1
fi

artefacts=""
for config in Release RelWithDebInfo Debug; do
    if [ -d "$build/OrvaneTessel_artefacts/$config" ]; then
        artefacts="$build/OrvaneTessel_artefacts/$config"
        break
    fi
done
if [ -z "$artefacts" ]; then
    echo "install-plugins.sh: '$build' holds no complete build of the plug-in (no OrvaneTessel_artefacts in it): build it first (see the README); nothing was installed" >&2
    exit 1
fi
vst3="$artefacts/VST3/Orvane Tessel.vst3"
lv2="$artefacts/LV2/Orvane Tessel.lv2"
app="$artefacts/Standalone/Orvane Tessel"
for built in "$vst3" "$lv2" "$app"; do
    if [ ! -e "$built" ]; then
        echo "install-plugins.sh: '$build' holds no complete build of the plug-in (missing '$built'): build it (see the README); nothing was installed" >&2
        exit 1
    fi
done

# Copy each under a temporary name beside its target, then swap, so that a failure on the way
# leaves what was installed before.
mkdir -p "$(dirname "$vst3_target")" "$(dirname "$lv2_target")" "$(dirname "$bin_target")"
staged=()
cleanup() {
    for path in "${staged[@]}"; do
        rm -rf "$path"
    done
}
trap cleanup EXIT

stage() { # source target
    local temporary="$2.installing.$$"
    staged+=("$temporary")
    cp -R "$1" "$temporary"
}
stage "$vst3" "$vst3_target"
stage "$lv2" "$lv2_target"
stage "$app" "$bin_target"
chmod 755 "$bin_target.installing.$$"

for target in "$vst3_target" "$lv2_target" "$bin_target"; do
    rm -rf "$target.previous.$$"
    if [ -e "$target" ]; then
        mv "$target" "$target.previous.$$"
    fi
    mv "$target.installing.$$" "$target"
    rm -rf "$target.previous.$$"
done

echo "Installed Orvane Tessel:"
echo "  VST3        $vst3_target"
echo "  LV2         $lv2_target"
echo "  Standalone  $bin_target"
if ! command -v orvane-tessel >/dev/null 2>&1; then
    echo "  (~/.local/bin is not on your PATH: add it, or start the Standalone as $bin_target)"
fi

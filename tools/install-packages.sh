#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and run Orvane Tessel; with --tests, also
# what its tests and benchmarks need (tools/run-tests.sh asks for that itself).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config git
    juce-modules-source      # JUCE 7.0.5 with the VST3 SDK; pulls ALSA, X11, freetype, GL headers
    libsndfile1-dev          # the renderer reads and writes sound files through libsndfile
    fonts-dejavu-core        # JUCE draws its text with DejaVu Sans
    libjack-jackd2-dev       # JACK for the Standalone (JUCE loads the library when it runs)
)
test_packages=(
    libgtest-dev libbenchmark-dev
    xvfb xauth               # the editor window test runs on a virtual X server
    libxtst-dev              # ... and clicks through the real menus with the XTest extension
    lv2-dev sordi            # lv2_validate checks the LV2 bundle's description
    lsp-plugins-lv2 x42-plugins # peers the session benchmark measures beside ours
)

case "${1:-}" in
    "") ;;
    --tests) packages+=("${test_packages[@]}") ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${packages[@]}"
if [ "${1:-}" = --tests ]; then
    # Ardour 7, run headless through ardour7-lua: the side chain as a DAW connects it. Without its
    # recommendations (JACK servers, video tools), which the test does not use.
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends ardour
fi

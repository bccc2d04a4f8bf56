#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    fontconfig-config fonts-dejavu-core
    # Embedded fonts: Play for text, Klaudia (an uncial) for the title.
    fonts-play fonts-klaudia-berenika
    # The editor's X11 window: the framework's X11 headers and libraries, and a
    # virtual X server for the tests that open windows.
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev libfreetype-dev
    xvfb xauth
    # The sanitizer builds and the fuzz targets (libFuzzer ships with clang's runtimes).
    clang libclang-rt-14-dev
    # qtractor ships a CLAP scanner (qtractor_plugin_scan) that the tests use as
    # a third party's check of Tarnwell.clap; it runs without a display.
    qtractor
    # The reference CLAP host's build and headless run (tests/clap/reference-host):
    # Qt 6, RtMidi, ALSA and JACK headers, a JACK dummy server, Xvfb, xdotool,
    # ImageMagick for screenshots, tesseract to read the parameter window back,
    # numpy for the recording's analysis.
    qt6-base-dev libgl-dev librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
    xvfb xauth x11-utils xdotool imagemagick tesseract-ocr python3-numpy
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "[deps] installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

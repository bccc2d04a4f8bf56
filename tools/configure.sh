#!/usr/bin/env bash
# Configures and builds the whole tree in build/ (Release). A warning in our
# own code fails the build, so that none creeps in (JUCE's are not ours).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWELL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_WERROR=ON
cmake --build "$build" -j "$(nproc)"

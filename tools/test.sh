#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, then the
# sanitizer stages (tools/sanitize.sh; TARNWELL_SANITIZE_STAGES=0 skips them
# while iterating locally). Each stage prints its time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWELL_BUILD_DIR:-$root/build}"
source "$root/tools/stage.sh"
stage "packages" bash "$root/tools/deps.sh"
stage "Release build" bash "$root/tools/configure.sh"
# Every test has a time limit of its own (tests/CMakeLists.txt); --timeout is
# the default for any that would not.
stage "Release tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
if [[ "${TARNWELL_SANITIZE_STAGES:-1}" != 0 ]]; then
    bash "$root/tools/sanitize.sh"
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, then the
# sanitizer stages (tools/sanitize.sh; TARNWELL_SANITIZE_STAGES=0 skips them
# while iterating locally).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWELL_BUILD_DIR:-$root/build}"
bash "$root/tools/deps.sh"
bash "$root/tools/configure.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
if [[ "${TARNWELL_SANITIZE_STAGES:-1}" != 0 ]]; then
    bash "$root/tools/sanitize.sh"
fi

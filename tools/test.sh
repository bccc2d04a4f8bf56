#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWELL_BUILD_DIR:-$root/build}"
bash "$root/tools/deps.sh"
bash "$root/tools/configure.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# The main job: install what is missing and build everything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/deps.sh"
bash "$root/tools/configure.sh"
echo "[build] done: $(ls "${TARNWELL_BUILD_DIR:-$root/build}"/bench/*_bench 2>/dev/null | wc -l) benchmark programs, test programs in build/tests"

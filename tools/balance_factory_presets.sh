#!/usr/bin/env bash
# Evens out the factory library's loudness: renders every preset through the
# processor (the library balance test), moves each preset's trim in
# tools/factory_levels.txt towards the target level, and writes the presets
# again. Run it a few times (the filter's drive makes the mixer levels act
# less than linearly), rebuild, and check the test passes.
#   tools/balance_factory_presets.sh [BUILD_DIR] [TARGET_DB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
target=${2:--20}
cmake --build "$build" --target presets_tests >/dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
FACTORY_LEVELS_OUT=$report HOME=$(mktemp -d) "$build/tests/presets_tests" \
    --gtest_filter='FactoryLibraryBalance.*' >/dev/null || true
python3 - "$report" "$root/tools/factory_levels.txt" "$target" <<'PY'
import re, sys
report, levels_path, target = sys.argv[1], sys.argv[2], float(sys.argv[3])
levels = {}
try:
    for line in open(levels_path):
        if line.strip() and not line.startswith("#"):
            trim, name = line.split(None, 1)
            levels[name.strip()] = float(trim)
except FileNotFoundError:
    pass
for line in open(report):
    m = re.match(r"\[Factory\]\s+(-?[\d.]+)\s+(-?[\d.]+)\s+(.+?)( \(percussive\))?$", line.rstrip())
    if not m:
        continue
    rms, peak, name, perc = float(m.group(1)), float(m.group(2)), m.group(3), m.group(4)
    goal = target - (4.0 if perc else 0.0)
    step = max(-12.0, min(12.0, goal - rms))
    step = min(step, -1.0 - peak)  # never past -1 dBFS peak
    levels[name] = round(max(-30.0, min(30.0, levels.get(name, 0.0) + 0.8 * step)), 1)
with open(levels_path, "w") as f:
    f.write("# Loudness trims in dB per factory preset, written by tools/balance_factory_presets.sh.\n")
    for name in sorted(levels):
        f.write(f"{levels[name]:+.1f} {name}\n")
PY
python3 "$root/tools/make_factory_presets.py"

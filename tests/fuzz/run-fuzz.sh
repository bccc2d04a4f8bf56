#!/usr/bin/env bash
# Runs one libFuzzer target briefly: run-fuzz.sh <target> <seed corpus> <work folder> <runs> <seconds>.
# New inputs go to the work folder (emptied first), never into the seed corpus;
# a crash, leak, hang (10 s per input) or failed check fails the test and leaves
# the input in the work folder. Fixed seed, so a run repeats.
set -euo pipefail
target="$1" seeds="$2" work="$3" runs="$4" seconds="$5"
rm -rf "$work"
mkdir -p "$work/corpus" "$HOME"
exec "$target" -seed=1 -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"

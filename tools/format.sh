#!/bin/bash
# Formats the C++ sources with the repository's .clang-format, in place, or with
# --check lists the files that would change and how many lines, changing nothing.
# clap/abi (our declaration of the plug-in ABI, kept in the ABI's own layout) is
# left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format > /dev/null || { echo "[format] clang-format is not installed (apt-get install clang-format)" >&2; exit 1; }

mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^clap/abi/')

if [ "${1:-}" = "--check" ]; then
    total=0
    for f in "${files[@]}"; do
        n=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
        if [ "$n" -gt 0 ]; then
            echo "$n $f"
            total=$((total + n))
        fi
    done
    echo "[format] $total lines would change"
    [ "$total" -eq 0 ]
else
    clang-format --style=file -i "${files[@]}"
fi

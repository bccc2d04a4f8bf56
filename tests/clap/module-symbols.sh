#!/usr/bin/env bash
# The module exports clap_entry and nothing else, and every symbol it needs
# resolves against the system's libraries.
set -euo pipefail
module="$1"

exported=$(nm -D --defined-only "$module" | awk '{print $NF}')
if [[ "$exported" != "clap_entry" ]]; then
    echo "FAIL: $module exports:"
    echo "$exported"
    exit 1
fi

unresolved=$(ldd -r "$module" 2>&1 | grep -E "undefined symbol|not found" || true)
if [[ -n "$unresolved" ]]; then
    echo "FAIL: $module has unresolved symbols or libraries:"
    echo "$unresolved"
    exit 1
fi
echo "1 passed, 0 failed: $module exports only clap_entry and resolves fully"

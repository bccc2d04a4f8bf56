#!/usr/bin/env bash
# A third party's view of the module: Debian's qtractor ships a plug-in scanner
# that reads "CLAP:<absolute path>" lines on standard input and answers each
# plug-in with one line:
#   CLAP|<name>|<audio ins>:<audio outs>|<midi ins>:<midi outs>|<params in>:<params out>|<flags>|<path>|<index>|<unique id>
# Tarnwell must appear with no audio input, two output channels, one MIDI
# input and 94 parameters.
set -euo pipefail
module="$1"

scanner=""
for candidate in /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan /usr/lib64/qtractor/qtractor_plugin_scan; do
    if [[ -x "$candidate" ]]; then
        scanner="$candidate"
        break
    fi
done
if [[ -z "$scanner" ]]; then
    if [[ "${CI:-}" == "true" ]]; then
        echo "FAIL: qtractor_plugin_scan is not installed (tools/deps.sh installs qtractor)"
        exit 1
    fi
    echo "SKIP: qtractor_plugin_scan is not installed"
    exit 77
fi

output=$(printf 'CLAP:%s\n' "$module" | timeout 120 "$scanner")
echo "$output"
line=$(grep '^CLAP|' <<<"$output" | head -n 1 || true)
if [[ -z "$line" ]]; then
    echo "FAIL: the scanner listed nothing for $module"
    exit 1
fi

IFS='|' read -r kind name audio midi params flags path rest <<<"$line"
failed=0
expect() {
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: $1 is '$2', expected '$3'"
        failed=1
    fi
}
expect "name" "$name" "Tarnwell"
expect "audio ins:outs" "$audio" "0:2"
expect "midi ins:outs" "$midi" "1:0"
expect "parameters in:out" "$params" "94:0"
expect "path" "$path" "$module"
if ((failed)); then
    exit 1
fi
echo "1 passed, 0 failed: qtractor's scanner lists $name ($flags)"

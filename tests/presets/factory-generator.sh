#!/usr/bin/env bash
# The committed factory presets are what the generator writes from the table:
# it runs into a folder of its own, and every file must match byte for byte,
# with none missing and none extra (the folder's .gitattributes aside).
#   factory-generator.sh SOURCE_ROOT PARAMETERS.json
set -euo pipefail
root=$1
table=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/factory-generator.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/make_factory_presets.py" --table "$table" --out "$work/presets" >/dev/null
if ! diff -r --exclude=.gitattributes "$root/resources/presets" "$work/presets" >"$work/diff.txt"; then
    echo "[FactoryGenerator] the committed presets differ from the generator's:"
    head -40 "$work/diff.txt"
    exit 1
fi
count=$(find "$work/presets" -name '*.xml' | wc -l)
[[ $count -gt 0 ]] || { echo "[FactoryGenerator] the generator wrote no preset"; exit 1; }
echo "[FactoryGenerator] $count presets match"

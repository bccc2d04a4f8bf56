#!/usr/bin/env bash
# Renders every factory preset through the built plug-in with the headless host
# and writes BUILD_DIR/audition/index.html: one row per preset with a player and
# a spectrogram (sox). Open the page in a browser to audition the library.
#   tools/audition_factory.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-6}
host=$build/tools/clap-host/clap-host
plugin=$(find "$build" -name Tarnwell.clap -type f -print -quit)
out=$build/audition
[[ -x $host && -n $plugin ]] || { echo "[audition] build clap-host and Tarnwell first" >&2; exit 1; }
command -v sox >/dev/null || { echo "[audition] sox is needed (apt-get install sox)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
export HOME=$out/home # the plug-in seeds its presets here, not in the user's folder
index=$out/index.html
{
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Tarnwell factory presets</title>'
    echo '<style>body{font-family:sans-serif;background:#222;color:#ddd}td{padding:4px 12px}img{height:120px}</style>'
    echo '</head><body><h1>Tarnwell factory presets</h1><table>'
} >"$index"

"$host" presets | while IFS= read -r preset; do
    file=${preset//\//__}
    file=${file// /_}
    "$host" render "$plugin" "$out/$file.wav" --preset "$preset" --seconds "$seconds" --tail 2 >/dev/null
    sox "$out/$file.wav" -n spectrogram -x 600 -y 200 -t "$preset" -o "$out/$file.png"
    name=${preset//&/&amp;}
    name=${name//</&lt;}
    printf '<tr><td>%s</td><td><audio controls preload="none" src="%s.wav"></audio></td><td><img src="%s.png" alt=""></td></tr>\n' \
        "$name" "$file" "$file" >>"$index"
    echo "[audition] $preset"
done
echo '</table></body></html>' >>"$index"
echo "[audition] wrote $index"

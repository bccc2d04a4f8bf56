#!/usr/bin/env bash
# The main job: install what is missing, build everything, install the plug-in
# into the per-user CLAP folder and render a short demo through the installed
# copy with our headless host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TARNWELL_BUILD_DIR:-$root/build}"
bash "$root/tools/deps.sh"
bash "$root/tools/configure.sh"

# ~/.clap is where Linux hosts look for a user's plug-ins. Copy, then rename over
# the old file, so a host that has the old one loaded keeps a valid mapping.
clap_dir="$HOME/.clap"
mkdir -p "$clap_dir"
cp "$build/clap/Tarnwell.clap" "$clap_dir/.Tarnwell.clap.new"
mv -f "$clap_dir/.Tarnwell.clap.new" "$clap_dir/Tarnwell.clap"
echo "[build] installed $clap_dir/Tarnwell.clap"

demo="$build/demo/tarnwell-demo.wav"
"$build/tools/clap-host/clap-host" render "$clap_dir/Tarnwell.clap" "$demo" --seconds 8
echo "[build] demo rendered through the installed plug-in: $demo"

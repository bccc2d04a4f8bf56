#!/usr/bin/env bash
# Pictures of the editor for the README, taken through the CLAP GUI extension
# on a virtual X server: the default state (docs/editor.png), the effects
# overlay opened with a click on the FX button (docs/editor-effects.png), and
# the editor embedded in the CLAP project's reference host
# (docs/reference-host.png; skipped when its shared folder is missing).
#
# usage: bash tools/editor-screenshots.sh [BUILD_DIR]   (after a build)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-${TARNWELL_BUILD_DIR:-$repo/build}}")"
plugin="$build/clap/Tarnwell.clap"
tool="$build/tools/clap-host/clap-host"
docs="$repo/docs"
for f in "$plugin" "$tool"; do
    [[ -e "$f" ]] || { echo "[Screenshots] $f is missing: build first"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-shots-XXXXXX")"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; wait "${pids[$i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh preset folder: the editor opens on the factory start preset.
export HOME="$work/home" ONDRIX_SEED=12345
mkdir -p "$HOME"

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# At scale 1 the window lies at 0,0 and canvas points are screen points. The
# pointer rests outside the window, so no key or control shows as hovered.
size=1290x778
park() { xdotool mousemove 1590 990; }

park
"$tool" gui "$plugin" "$docs/editor.png" --seconds 3 --size "$size"

# The FX button: the preset bar's toggle right of the preset line.
fx_x="${TARNWELL_FX_X:-1097}" fx_y="${TARNWELL_FX_Y:-35}"
"$tool" gui "$plugin" "$docs/editor-effects.png" --seconds 5 --size "$size" & shot=$!
# The host's window first (loading takes a while on a busy machine), then a
# moment for the editor inside it.
timeout 60 xdotool search --sync --onlyvisible --name "^clap-host: " >/dev/null || true
sleep 1
xdotool mousemove "$fx_x" "$fx_y" click 1
sleep 0.3
park
wait "$shot"

# The reference host's own headless run; its first screenshot shows the main
# window with the editor embedded.
shared=""
for candidate in "${TARNWELL_REFERENCE_HOST_DIR:-}" "$repo/../shared/third-party/reference-host" \
                 "$repo/../../shared/third-party/reference-host"; do
    if [[ -n "$candidate" && -f "$candidate/run-headless.sh" ]]; then shared="$(cd "$candidate" && pwd)"; break; fi
done
host="$build/reference-host/build/host/clap-host"
if [[ -z "$shared" || ! -x "$host" ]]; then
    echo "[Screenshots] no reference host (run the test suite once to build it): docs/reference-host.png kept"
    exit 0
fi
for n in $(shuf -i 100-899 -n 100); do
    if [[ ! -e "/tmp/.X$n-lock" && ! -e "/tmp/.X11-unix/X$n" ]]; then export CLAPHOST_DISPLAY_NUM=$n; break; fi
done
export JACK_DEFAULT_SERVER="tarnwell-shots-$$"
# Only its first screenshot is needed, so the window moving of the test's copy
# is not: the shared script as it is.
bash "$shared/run-headless.sh" "$host" "$plugin" "$work/reference" 2 >"$work/reference.log" 2>&1 || true
if [[ -f "$work/reference/screen-main.png" ]]; then
    # The main window (at 0,0 without a window manager) is the picture's non-black part.
    /usr/bin/convert "$work/reference/screen-main.png" -trim +repage "$docs/reference-host.png"
    echo "[Screenshots] docs/reference-host.png written"
else
    echo "[Screenshots] the reference host gave no screenshot:"; tail -20 "$work/reference.log"
fi

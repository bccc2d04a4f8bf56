#!/usr/bin/env bash
# The CLAP project's reference host (built by run.sh into the cache folder)
# with Tarnwell's editor embedded, headless: the preset menu opened with a
# click on the preset line, "Save Preset As..." chosen with the keys, the
# dialog closed with Escape, and the pointer left where it was. Passes when
# the part of the editor the dialog covered shows the panel again, as before
# the menu opened, within 2 s of the dialog's window going (the host serves
# the plug-in only through its descriptor and timer watches).
#
# usage: repaint.sh PLUGIN.clap CACHE_DIR EDITOR_UNIT_MAP
# Exit status 77 (skipped) when the reference host has not been built.
set -euo pipefail
plugin="$(realpath "${1:?plugin}")"
cache="$(realpath "${2:?cache folder}")"
unit_map="$(realpath "${3:?editor-unit-map}")"
host="$cache/build/host/clap-host"
if [[ ! -x "$host" ]]; then
    echo "[ReferenceHostRepaint] no reference host in $cache (run.sh builds it): skipped"
    exit 77
fi

out="$(mktemp -d "$cache/repaint-XXXXXX")"
display=""
for n in $(shuf -i 100-899 -n 100); do
    if [[ ! -e "/tmp/.X$n-lock" && ! -e "/tmp/.X11-unix/X$n" ]]; then display=$n; break; fi
done
export DISPLAY=":$display" JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="tarnwell-repaint-$$-$RANDOM"
export HOME="$out/home" XDG_RUNTIME_DIR="$out/xdg"
mkdir -p "$HOME/.config/clap" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$HOME/.config/clap/Clap Host.conf" <<'EOF'
[Audio]
API=jack
BufferSize=256
DeviceIndex=0
DeviceName=system
SampleRate=48000

[MIDI]
API=jack
EOF

pids=()
jack=""
# The host first; JACK's server once it has seen its client go (a server
# stopped with a client connected, or just after one died, exits without
# freeing its entry in JACK's registry of servers, which holds only eight);
# the display last.
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 1; i--)); do kill "${pids[$i]}" 2>/dev/null || true; wait "${pids[$i]}" 2>/dev/null || true; done
    if [[ -n "$jack" ]]; then
        sleep 1
        kill "$jack" 2>/dev/null || true
        wait "$jack" 2>/dev/null || true
    fi
    if ((${#pids[@]} > 0)); then kill "${pids[0]}" 2>/dev/null || true; wait "${pids[0]}" 2>/dev/null || true; fi
    # The semaphores the stopped host's JACK clients left, named after this run's server.
    rm -f /dev/shm/jack_sem.*_"${JACK_DEFAULT_SERVER}"_*
}
trap cleanup EXIT
fail() {
    echo "[ReferenceHostRepaint] FAIL: $*"
    echo "[ReferenceHostRepaint] screenshots and logs kept in $out"
    exit 1
}

# Waits up to $1 seconds for a command to succeed.
wait_for() {
    local seconds=$1
    shift
    for ((i = 0; i < seconds * 10; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! visible "$1"; }

Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 xdpyinfo || fail "Xvfb did not start"
jackd --no-realtime -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
jack=$!
sleep 1
"$host" -p "$plugin" >"$out/host.out" 2>"$out/host.err" &
pids+=($!)

# The editor's window: a child of the host's main window, at the editor's own size.
editor_at() { xwininfo -root -tree | awk '/ 1161x700\+0\+0 /{print $NF; exit}' | grep -q .; }
wait_for 30 editor_at || fail "the host did not show the editor"
read -r ex ey < <(xwininfo -root -tree | awk '/ 1161x700\+0\+0 /{split($NF, p, "+"); print p[2], p[3]; exit}')
# Where the preset line lies in the editor.
read -r lx ly lw lh < <("$unit_map" 1161 | awk '$1 == "presetLine" {print $3, $4, $5, $6}')
[[ -n "$lx" ]] || fail "editor-unit-map gave no preset line"
sleep 2
import -window root "$out/before.png"

xdotool mousemove $((ex + lx + lw / 2)) $((ey + ly + lh / 2)) click 1
wait_for 10 visible '^menu$' || fail "the preset menu did not open"
sleep 0.5
# Up from the top wraps round to the last items: Reveal, Import, Save.
for key in Up Up Up Return; do
    xdotool key "$key"
    sleep 0.2
done
wait_for 10 visible '^Save Preset$' || fail "the save dialog did not open"
sleep 1
read -r dx dy dw dh < <(xwininfo -id "$(xdotool search --onlyvisible --name '^Save Preset$' | head -1)" \
    | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
import -window root "$out/dialog.png"

xdotool key Escape
wait_for 10 gone '^Save Preset$' || fail "Escape did not close the dialog"
closed=$(date +%s%N)
area="${dw}x${dh}+${dx}+${dy}"
convert "$out/before.png" -crop "$area" +repage "$out/before-area.png"
restored=""
for ((i = 0; i < 20; i++)); do
    shot=$(date +%s%N)
    import -window root "$out/after.png"
    convert "$out/after.png" -crop "$area" +repage "$out/after-area.png"
    # Pixels that differ by more than 3 %: only the edges of the repainted area
    # (the panel is resampled there) when the panel is back.
    differing=$(compare -metric AE -fuzz 3% "$out/before-area.png" "$out/after-area.png" null: 2>&1 || true)
    if [[ "$differing" =~ ^[0-9]+$ ]] && ((differing * 100 < dw * dh)); then
        restored=$(((shot - closed) / 1000000))
        break
    fi
    sleep 0.1
done
[[ -n "$restored" ]] || fail "the dialog's picture stayed on the panel ($differing of $((dw * dh)) pixels differ 2 s after it closed)"
echo "[ReferenceHostRepaint] the panel under the closed dialog is repainted in the screenshot taken $restored ms after its window went"
rm -rf "$out"

#!/usr/bin/env bash
# The CLAP project's reference host (built by run.sh into the cache folder)
# with Tarnwell's editor embedded, headless: the preset menu opened with a
# click on the preset line, "Save Preset As..." chosen with the keys, the
# dialog closed with Escape, and the pointer left where it was. Passes when
# the part of the editor the dialog covered shows the panel again, as before
# the menu opened, without the pointer moving (the host serves the plug-in
# only through its descriptor and timer watches). Every step waits for what
# it needs (the display, JACK's server, the editor painted, the dialog
# painted) up to a generous bound, never for a fixed time; the time the panel
# took to come back is printed.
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
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="tarnwell-repaint-$$-$RANDOM"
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
        wait_for 10 only_system_ports || true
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
    local end=$((SECONDS + seconds))
    while ((SECONDS < end)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! visible "$1"; }
# JACK's server answers (the check never starts one); no client of the host's left.
jack_up() { JACK_NO_START_SERVER=1 jack_wait --wait --timeout 1; }
only_system_ports() { ! JACK_NO_START_SERVER=1 jack_lsp 2>/dev/null | grep -qv '^system:'; }
# Pixels of two pictures that differ by more than 3 %.
differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true; }

# A display of this run's own: Xvfb takes a free number itself and writes it
# to the descriptor once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$out/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
display_known() { [[ "$(wc -l <"$out/display")" -ge 1 ]]; }
wait_for 20 display_known || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$out/display")"
jackd --no-realtime -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
jack=$!
wait_for 20 jack_up || fail "JACK's server did not start"
"$host" -p "$plugin" >"$out/host.out" 2>"$out/host.err" &
pids+=($!)

# The editor's window: the one window without a name (the host names all of
# its own) inside the host's top-level window. Prints "WIDTH HEIGHT X Y",
# its size and its place on the screen.
editor_geometry() {
    xwininfo -root -tree | awk '
        /^     0x/ { inhost = /\("clap-host" "Clap Host"\)/; next }
        inhost && /^      +0x[0-9a-f]+ \(has no name\): / {
            split($(NF - 1), size, "[x+]"); split($NF, at, "+"); print size[1], size[2], at[2], at[3]; exit
        }'
}
editor_found() { [[ -n "$(editor_geometry)" ]]; }
wait_for 30 editor_found || fail "the host did not show the editor"
# Painted: the editor's part of two screenshots in a row the same, and more
# than a flat background in it. The last screenshot is the panel before.
editor_settled() {
    local ew eh ex ey
    read -r ew eh ex ey < <(editor_geometry)
    import -window root "$out/shot.png"
    convert "$out/shot.png" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$out/shot-editor.png"
    local same=1
    if [[ -f "$out/last-editor.png" ]]; then
        [[ "$(compare -metric AE "$out/last-editor.png" "$out/shot-editor.png" null: 2>&1 || true)" == 0 ]] && same=0
    fi
    mv "$out/shot-editor.png" "$out/last-editor.png"
    ((same == 0)) && (($(identify -format %k "$out/last-editor.png") > 16)) && mv "$out/shot.png" "$out/before.png"
}
wait_for 30 editor_settled || fail "the editor did not paint"
read -r ew eh ex ey < <(editor_geometry)
# Where the preset line lies in the editor at its width.
read -r lx ly lw lh < <("$unit_map" "$ew" | awk '$1 == "presetLine" {print $3, $4, $5, $6}')
[[ -n "$lx" ]] || fail "editor-unit-map gave no preset line"

xdotool mousemove $((ex + lx + lw / 2)) $((ey + ly + lh / 2)) click 1
wait_for 10 visible '^menu$' || fail "the preset menu did not open"
# Up from the top wraps round to the last items: Reveal, Import, Save.
for key in Up Up Up Return; do
    xdotool key "$key"
done
wait_for 10 visible '^Save Preset$' || fail "the save dialog did not open"
read -r dx dy dw dh < <(xwininfo -id "$(xdotool search --onlyvisible --name '^Save Preset$' | head -1)" \
    | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}')
area="${dw}x${dh}+${dx}+${dy}"
convert "$out/before.png" -crop "$area" +repage "$out/before-area.png"
# The dialog painted over the panel (most of its area unlike the panel's, the
# same in two screenshots in a row but for the name field's blinking caret,
# under 1 % of its pixels) before it is closed: a dialog closed unseen would
# leave nothing to repaint.
dialog_shown() {
    import -window root "$out/dialog.png"
    convert "$out/dialog.png" -crop "$area" +repage "$out/dialog-area.png"
    local now
    now=$(differing "$out/before-area.png" "$out/dialog-area.png")
    local same=1
    if [[ -f "$out/last-dialog-area.png" ]]; then
        local changed
        changed=$(compare -metric AE "$out/last-dialog-area.png" "$out/dialog-area.png" null: 2>&1 || true)
        [[ "$changed" =~ ^[0-9]+$ ]] && ((changed * 100 < dw * dh)) && same=0
    fi
    mv "$out/dialog-area.png" "$out/last-dialog-area.png"
    ((same == 0)) && [[ "$now" =~ ^[0-9]+$ ]] && ((now * 2 > dw * dh))
}
wait_for 30 dialog_shown || fail "the save dialog was not painted over the panel"

xdotool key Escape
wait_for 10 gone '^Save Preset$' || fail "Escape did not close the dialog"
closed=$(date +%s%N)
# Polled for up to 10 s: a bound for a loaded machine; the panel under a
# dialog left painted stays so until the pointer moves.
restored=""
while (((($(date +%s%N) - closed) / 1000000) < 10000)); do
    shot=$(date +%s%N)
    import -window root "$out/after.png"
    convert "$out/after.png" -crop "$area" +repage "$out/after-area.png"
    # Only the edges of the repainted area differ (the panel is resampled
    # there) once the panel is back.
    now=$(differing "$out/before-area.png" "$out/after-area.png")
    if [[ "$now" =~ ^[0-9]+$ ]] && ((now * 100 < dw * dh)); then
        restored=$(((shot - closed) / 1000000))
        break
    fi
    sleep 0.1
done
[[ -n "$restored" ]] || fail "the dialog's picture stayed on the panel ($now of $((dw * dh)) pixels differ 10 s after it closed)"
echo "[ReferenceHostRepaint] the panel under the closed dialog is repainted in the screenshot taken $restored ms after its window went"
rm -rf "$out"

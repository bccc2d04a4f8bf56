#!/usr/bin/env bash
# The CLAP project's reference host (clap-host) with Tarnwell.clap, headless:
# built once from the shared archives into the build folder, then run through
# the shared script (Xvfb, a JACK dummy server, a looped note 57, a recording,
# the parameter window, File > Quit). Passes when the host quits with exit code
# 0, the recording sounds at 220 Hz and is silent between the notes, and the
# parameter window lists the plug-in's parameters by name.
#
# usage: run.sh PLUGIN.clap CLAP_HOST_TOOL CACHE_DIR
# Exit status 77 (skipped) when the shared reference-host folder is missing.
set -euo pipefail
plugin="$(realpath "${1:?plugin}")"
info_tool="$(realpath "${2:?our clap-host tool}")"
cache="$(mkdir -p "${3:?cache folder}" && realpath "$3")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
python=/usr/bin/python3 # Debian's, with numpy

shared=""
for candidate in "${TARNWELL_REFERENCE_HOST_DIR:-}" "$repo/../shared/third-party/reference-host" \
                 "$repo/../../shared/third-party/reference-host"; do
    if [[ -n "$candidate" && -f "$candidate/build.sh" && -f "$candidate/run-headless.sh" ]]; then
        shared="$(cd "$candidate" && pwd)"
        break
    fi
done
if [[ -z "$shared" ]]; then
    echo "[ReferenceHost] no shared reference-host folder beside the repository: skipped"
    exit 77
fi

# Built once per build folder; again only when the archives or the script change.
host="$cache/build/host/clap-host"
stamp="$(cat "$shared/build.sh" "$shared"/*.tar.gz "$shared"/*.patch | sha256sum | cut -d' ' -f1)"
exec 9>"$cache.lock"
flock 9
if [[ ! -x "$host" || "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "[ReferenceHost] building the reference host into $cache"
    rm -f "$cache/stamp"
    bash "$shared/build.sh" "$cache" >"$cache.build.log" 2>&1 || { tail -40 "$cache.build.log"; exit 1; }
    echo "$stamp" >"$cache/stamp"
fi
flock -u 9

# The shared script moves every window 400 to 1280 pixels wide aside so that
# the main window's menu can be reached again. With Tarnwell's editor embedded
# the main window is itself 1161 wide and would move too, taking File > Quit
# out of reach; this copy moves only windows narrower than 1000 (the parameter
# window is 560 wide).
driver="$cache/run-headless.sh"
sed 's/-lt 1280 ]]/-lt 1000 ]]/' "$shared/run-headless.sh" >"$driver.new"
if ! grep -q -- '-lt 1000 ]]' "$driver.new"; then
    echo "[ReferenceHost] the shared script no longer has the window move this test adapts"
    exit 1
fi
mv "$driver.new" "$driver"
cp "$shared/analyse_wav.py" "$cache/analyse_wav.py"

# One run through the shared script, then the checks; 0 when all held.
attempt() {
    out="$(mktemp -d "$cache/run-XXXXXX")"
    # A display and a JACK server of this run's own: other runs may be going on.
    local display=""
    for n in $(shuf -i 100-899 -n 100); do
        if [[ ! -e "/tmp/.X$n-lock" && ! -e "/tmp/.X11-unix/X$n" ]]; then display=$n; break; fi
    done
    export CLAPHOST_DISPLAY_NUM="$display" JACK_DEFAULT_SERVER="tarnwell-$$-$RANDOM"

    failed=0
    bash "$driver" "$host" "$plugin" "$out" 4 >"$out/run.log" 2>&1 || true
    cat "$out/run.log"
    grep -qx "host exit code 0" "$out/run.log" || fail "the host did not quit with exit code 0"
    if grep -q "terminate called\|Aborted" "$out/run.log"; then fail "the host aborted"; fi

    echo "[ReferenceHost] JACK cycles the server reported as missed: $(grep -c 'Process error' "$out/jackd.log" 2>/dev/null || true)"
    if [[ -f "$out/out.wav" ]]; then
        "$python" "$here/check-recording.py" "$out/out.wav" 220 || fail "the recording is not the looped note at 220 Hz"
    else
        fail "no recording"
    fi

    # The parameter window's list, read back from its screenshot: the names the
    # plug-in reports, sorted as the host sorts them, as far as the list shows them.
    if [[ -f "$out/screen-params.png" ]]; then
        convert "$out/screen-params.png" -crop 255x520+8+8 +repage -resize 300% -colorspace Gray "$out/params-list.png"
        OMP_THREAD_LIMIT=1 tesseract "$out/params-list.png" "$out/params-list" --psm 6 >/dev/null 2>&1 || true
        HOME="$out/home" "$info_tool" info "$plugin" 2>/dev/null \
            | awk '/^parameters:/ {on = 1; getline; from = index($0, "name"); to = index($0, "default"); next}
                   on && from > 0 {name = substr($0, from, to - from); sub(/ +$/, "", name); print name}' \
            | LC_ALL=C sort >"$out/names.txt"
        local visible=30 found=0
        while IFS= read -r name; do
            if grep -qxF "$name" "$out/params-list.txt" 2>/dev/null; then found=$((found + 1)); fi
        done < <(head -n "$visible" "$out/names.txt")
        echo "[ReferenceHost] parameter window: $found of the first $visible names (of $(wc -l <"$out/names.txt")) read back"
        # OCR may misread a name or two; a list without our names reads back none.
        ((found >= visible - 4)) || fail "the parameter window does not list the parameters"
    else
        fail "no screenshot of the parameter window"
    fi

    if ((failed)); then
        echo "[ReferenceHost] logs and screenshots kept in $out"
        return 1
    fi
    rm -rf "$out"
}

fail() { echo "[ReferenceHost] FAIL: $*"; failed=1; }

# The shared script drives menus with fixed pauses: on a machine busy with the
# rest of the test suite a click can come before its menu is open, so a failed
# run is tried once more. A fault of the plug-in fails both.
if ! attempt; then
    echo "[ReferenceHost] trying once more"
    attempt || exit 1
fi
echo "[ReferenceHost] loads, plays at 220 Hz, lists its parameters and quits cleanly"

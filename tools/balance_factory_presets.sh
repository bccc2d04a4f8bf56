#!/usr/bin/env bash
# Evens out the factory library's loudness. Writes the presets from the table,
# plays each one through the built plug-in with the headless host (the phrase
# of the library test: notes 45, 57 and 64, 0.6 s each, 0.65 s apart, velocity
# 110, 2.4 s measured at 48 kHz), moves each preset's trim in
# tools/factory_levels.txt towards its goal and writes the presets again.
# Sustained sounds aim at TARGET_DB of RMS over the phrase; percussive ones
# (amp sustain below 0.25) at PEAK_DB of peak, since a hit's RMS over the
# phrase says little about how loud it plays. No peak goes above -1 dBFS: not
# the phrase's, and not the loudest single note, roll or bass line of the factory
# preset test (tests/presets/FactoryPresetTest.cpp, rebuilt with the presets
# just written), whose figures must stay below NOTE_CEILING_DB (-1.5: the test's
# -1 dBFS less a margin for notes it does not play). FACTORY_SOAK=1 measures
# those with the test's full soak (every key, seed and both velocities; about
# 15 minutes on 3 cores).
# Run it a few times (a filter's drive makes the mixer act less than linearly),
# rebuild, and check that the library test passes.
#   tools/balance_factory_presets.sh [BUILD_DIR] [TARGET_DB] [PEAK_DB] [NOTE_CEILING_DB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
target=${2:--20}
peak=${3:--9}
note_ceiling=${4:--1.5}
host=$build/tools/clap-host/clap-host
plugin=$(find "$build" -name Tarnwell.clap -type f -print -quit)
[[ -x $host && -n $plugin ]] || { echo "[balance] build clap-host and Tarnwell first" >&2; exit 1; }
python=/usr/bin/python3 # Debian's, with numpy (tools/deps.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/tools/make_factory_presets.py" --table "$build/tools/param-table/parameters.json" >/dev/null
# The test program carries the presets just written.
cmake --build "$build" --target presets_tests >/dev/null
tests=$build/tests/presets_tests
HOME=$work ONDRIX_SEED=12345 "$python" - "$root" "$host" "$plugin" "$work" "$target" "$peak" "$tests" "$note_ceiling" <<'PY'
import concurrent.futures, os, re, struct, subprocess, sys, wave
import numpy as np

root, host, plugin, work = sys.argv[1:5]
target, peak_goal = float(sys.argv[5]), float(sys.argv[6])
tests, note_ceiling = sys.argv[7], float(sys.argv[8])
levels_path = os.path.join(root, "tools", "factory_levels.txt")
presets = os.path.join(root, "resources", "presets")
RATE, SECONDS = 48000, 2.4


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write_phrase(path):
    ticks = 960  # per second: 480 a beat at 120 BPM
    events = []
    for i, note in enumerate((45, 57, 64)):
        events.append((round(0.65 * i * ticks), 0x90, note, 110))
        events.append((round((0.65 * i + 0.6) * ticks), 0x80, note, 0))
    track, last = b"", 0
    for t, status, note, velocity in sorted(events):
        track += vlq(t - last) + bytes([status, note, velocity])
        last = t
    track += vlq(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def read_wav(path):
    with wave.open(path) as f:
        raw = f.readframes(f.getnframes())
    b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    x = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
    return (np.where(x >= 1 << 23, x - (1 << 24), x) / float(1 << 23)).reshape(-1, 2)


phrase = os.path.join(work, "phrase.mid")
write_phrase(phrase)


def measure(name):
    out = os.path.join(work, re.sub(r"[^A-Za-z0-9]", "_", name) + ".wav")
    subprocess.run([host, "render", plugin, out, "--midi", phrase, "--tail", "0.6", "--rate", str(RATE),
                    "--block", "512", "--preset-file", os.path.join(presets, name + ".xml")],
                   check=True, capture_output=True)
    x = read_wav(out)[: int(SECONDS * RATE)]
    os.remove(out)
    rms = 10 * np.log10(np.mean(0.5 * (x[:, 0] ** 2 + x[:, 1] ** 2)) + 1e-20)
    return rms, 20 * np.log10(np.max(np.abs(x)) + 1e-12), float(np.max(np.abs(x.mean(axis=0))))


def percussive(name):
    text = open(os.path.join(presets, name + ".xml")).read()
    return float(re.search(r'id="ampSustain" value="([-\d.]+)"', text).group(1)) < 0.25


levels = {}
if os.path.exists(levels_path):
    for line in open(levels_path):
        if line.strip() and not line.startswith("#"):
            trim, name = line.split(None, 1)
            levels[name.strip()] = float(trim)

def loudest_notes():
    """Each preset's loudest single note or phrase (a roll, a bass line) in the
    factory preset test, in dBFS, from its "[FactoryNotes]" and "[FactoryPhrases]"
    lines (three shards)."""
    shards = [subprocess.Popen([tests, "--gtest_filter=Factory/FactoryPresetSound.*"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True,
                               env=dict(os.environ, GTEST_TOTAL_SHARDS="3", GTEST_SHARD_INDEX=str(i)))
              for i in range(3)]
    loudest = {}
    for shard in shards:
        out, _ = shard.communicate()  # a preset over the ceiling fails its test: only the figures count
        for line in out.splitlines():
            m = re.match(r"\[Factory(?:Notes|Phrases)\]\s+(\S+) (.+?): ", line)
            if m:
                loudest[m.group(2)] = max(loudest.get(m.group(2), -200.0), float(m.group(1)))
    return loudest


names = [f"{bank}/{f[:-4]}" for bank in ("Classic", "Modern")
         for f in sorted(os.listdir(os.path.join(presets, bank))) if f.endswith(".xml")]
with concurrent.futures.ThreadPoolExecutor(3) as pool:
    figures = list(pool.map(measure, names))
notes = loudest_notes()
missing = [name for name in names if name not in notes]
if missing:
    sys.exit(f"[balance] no single-note figures from {tests} for {', '.join(missing[:3])}")
for name, (rms, peak, dc) in zip(names, figures):
    perc = percussive(name)
    step = (peak_goal - peak) if perc else (target - rms)
    step = min(max(-12.0, min(12.0, step)), -1.0 - peak, note_ceiling - notes[name])
    levels[name] = round(max(-30.0, min(30.0, levels.get(name, 0.0) + 0.8 * step)), 1)
    print(f"[balance] {rms:6.1f} {peak:6.1f} {notes[name]:6.1f} {dc:8.6f} {name}{' (percussive)' if perc else ''}")
with open(levels_path, "w") as f:
    f.write("# Loudness trims in dB per factory preset, written by tools/balance_factory_presets.sh.\n")
    for name in sorted(levels):
        f.write(f"{levels[name]:+.1f} {name}\n")
PY
python3 "$root/tools/make_factory_presets.py" --table "$build/tools/param-table/parameters.json"

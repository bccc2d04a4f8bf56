#!/usr/bin/env python3
"""Writes the factory presets under resources/presets/<Bank>/ from the table below.

Each preset lists only what it changes from the parameter defaults; every other
parameter that belongs to the sound is written with its default, so a preset
loads the same whatever sound was playing before. The instance's own parameters
(volume, rq, aftertouch, vxEnv, eco, aged) are never written.

The files come out exactly as the plug-in's XML writer formats a preset (the
factory preset tests compare them byte for byte), so the script has no
dependencies. Run it from anywhere; commit the XML files it writes.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "source" / "processor" / "ParameterTable.h"
OUT = ROOT / "resources" / "presets"

# --- The sounds -------------------------------------------------------------
# Raw values: units for knobs (most are 0..1), 0/1 for switches, the index for
# choices (syncMode 0 wide / 1 sync / 2 off; routes 0 wheel / 1 direct;
# destinations 0 wheel / 1 off / 2 direct / 3 both; arpOctaves 0 = 3 octaves,
# 2 = 1 octave; arpClockDiv 11 = 1/16). Effects stay off.
PRESETS = {
    "Classic": {
        # Two saws an octave apart, slightly apart in tune; a short filter
        # envelope gives each note its attack.
        "01 FAT BASS": dict(
            oscBFreq=-12, oscBFine=0.07, mixOscA=1.0, mixOscB=0.9,
            cutoff=0.2, resonance=0.2, filtEnvAmt=0.42, filtKbdAmount=0.35,
            filtAttack=0.0, filtDecay=0.45, filtSustain=0.2, filtRelease=0.3,
            ampAttack=0.0, ampDecay=0.5, ampSustain=1.0, ampRelease=0.25),
        # Triangle and a triangle an octave down: almost a sine, all weight.
        "02 SUB BASS": dict(
            oscASaw=0, oscATri=1, oscBSaw=0, oscBTri=1, oscBFreq=-12,
            mixOscA=0.6, mixOscB=0.85, cutoff=0.3, resonance=0.0, filtEnvAmt=0.1,
            filtKbdAmount=0.5, filtDecay=0.4, filtSustain=0.5,
            ampAttack=0.05, ampDecay=0.5, ampSustain=1.0, ampRelease=0.2),
        # One saw through a resonant filter snapped shut by the envelope, with
        # glide between legato notes.
        "03 ACID BASS": dict(
            mixOscA=0.8, mixOscB=0.0, cutoff=0.18, resonance=0.72, filtEnvAmt=0.5,
            filtKbdAmount=0.4, filtAttack=0.0, filtDecay=0.42, filtSustain=0.05,
            filtRelease=0.3, ampAttack=0.0, ampDecay=0.5, ampSustain=1.0,
            ampRelease=0.2, glide=0.3, glideAuto=1),
        # Oscillator A synced to B; the filter envelope sweeps A's pitch, so the
        # sync harmonics scream down at every note.
        "04 SYNC LEAD": dict(
            syncMode=1, oscAFreq=12.0, oscBSaw=0, oscBPulse=1, oscBPW=0.5,
            mixOscA=0.8, mixOscB=0.25, cutoff=0.55, resonance=0.15,
            filtEnvAmt=0.2, filtKbdAmount=0.6, filtAttack=0.0, filtDecay=0.55,
            filtSustain=0.3, mmFilEnvAmt=0.55, mmFilEnvRoute=1, mmToOscAFreq=2,
            ampAttack=0.0, ampDecay=0.5, ampSustain=1.0, ampRelease=0.3, glide=0.2),
        # Saw and pulse a few cents apart, vibrato on the mod wheel.
        "05 SOLO LEAD": dict(
            oscAPulse=1, oscAPW=0.42, oscBFine=0.1, mixOscA=0.65, mixOscB=0.55,
            cutoff=0.45, resonance=0.3, filtEnvAmt=0.3, filtKbdAmount=0.7,
            filtAttack=0.2, filtDecay=0.5, filtSustain=0.45, filtRelease=0.35,
            ampAttack=0.1, ampDecay=0.5, ampSustain=1.0, ampRelease=0.35,
            glide=0.25, lfoBpmSync=0, lfoFreq=0.73, lfoTri=1, mmLfoAmt=0.12,
            mmLfoRoute=0, mmToOscAFreq=0, mmToOscBFreq=0),
        # A short bright blip: the filter and the amplifier decay together.
        "06 PLUCK": dict(
            oscBFreq=12, oscBFine=0.05, mixOscA=1.0, mixOscB=0.5, cutoff=0.22,
            resonance=0.25, filtEnvAmt=0.55, filtKbdAmount=0.7, filtAttack=0.0,
            filtDecay=0.42, filtSustain=0.0, filtRelease=0.35, ampAttack=0.0,
            ampDecay=0.55, ampSustain=0.0, ampRelease=0.4),
        # A pulse whose width a slow LFO sweeps beside a detuned saw: the
        # ensemble shimmer of a string machine, with a slow swell and a long
        # release.
        "07 STRINGS": dict(
            oscASaw=0, oscAPulse=1, oscAPW=0.45, oscBSaw=1, oscBFine=0.12,
            mixOscA=0.65, mixOscB=0.55, cutoff=0.5, resonance=0.05,
            filtEnvAmt=0.1, filtKbdAmount=0.6, filtAttack=0.55, filtDecay=0.6,
            filtSustain=0.7, filtRelease=0.55, ampAttack=0.58, ampDecay=0.6,
            ampSustain=1.0, ampRelease=0.6, lfoBpmSync=0, lfoFreq=0.45, lfoTri=1,
            mmLfoAmt=0.45, mmLfoRoute=1, mmToOscAPw=2),
        # The arpeggiator runs up and down two octaves in sixteenths over a
        # plucked square.
        "08 ARP SEQUENCE": dict(
            oscASaw=0, oscAPulse=1, oscAPW=0.35, oscBFreq=12, oscBFine=0.04,
            mixOscA=1.0, mixOscB=0.5, cutoff=0.3, resonance=0.4, filtEnvAmt=0.45,
            filtKbdAmount=0.6, filtAttack=0.0, filtDecay=0.38, filtSustain=0.1,
            ampAttack=0.0, ampDecay=0.45, ampSustain=0.4, ampRelease=0.3,
            arpOn=1, arpDirection=1, arpOctaves=1, arpClockDiv=11),
        # Noise opened wide over a triangle body an octave down whose pitch the
        # envelope drops: a snare's crack and thump, gone in a tenth of a second.
        "09 NOISE SNARE": dict(
            oscASaw=0, oscATri=1, oscAFreq=-12.0, mixOscA=0.8, mixOscB=0.0,
            mixNoise=1.0, cutoff=0.7, resonance=0.1, filtEnvAmt=0.3, filtKbdAmount=0.0,
            filtAttack=0.0, filtDecay=0.33, filtSustain=0.0, mmFilEnvAmt=0.4,
            mmFilEnvRoute=1, mmToOscAFreq=2, ampAttack=0.0, ampDecay=0.42,
            ampSustain=0.0, ampRelease=0.35),
        # Noise through a ringing filter that follows the key, swelling in and
        # gusting with a slow LFO.
        "10 WIND": dict(
            mixOscA=0.0, mixOscB=0.0, mixNoise=1.0, cutoff=0.3, resonance=0.88,
            filtEnvAmt=0.15, filtKbdAmount=1.0, filtAttack=0.6, filtDecay=0.7,
            filtSustain=0.6, filtRelease=0.6, ampAttack=0.62, ampDecay=0.6,
            ampSustain=1.0, ampRelease=0.65, lfoBpmSync=0, lfoFreq=0.25,
            lfoTri=1, mmLfoAmt=0.55, mmLfoRoute=1, mmToFilter=2),
        # Two detuned saws; the filter opens over a moderate attack, settles to
        # a bright sustain and follows the keyboard.
        "11 BRASS": dict(
            oscBFine=0.08, mixOscA=0.95, mixOscB=0.85, cutoff=0.26, resonance=0.18,
            filtEnvAmt=0.42, filtKbdAmount=0.5, filtAttack=0.46, filtDecay=0.55,
            filtSustain=0.55, filtRelease=0.4, ampAttack=0.35, ampDecay=0.5,
            ampSustain=0.95, ampRelease=0.38, lfoBpmSync=0, lfoFreq=0.73,
            lfoTri=1, mmLfoAmt=0.1, mmLfoRoute=0, mmToOscAFreq=0, mmToOscBFreq=0),
        # Oscillator B, an octave and a fifth up, frequency-modulates A: an
        # inharmonic, metallic bell whose brightness the filter envelope takes
        # away as it decays.
        "12 CROSS MOD": dict(
            oscASaw=0, oscATri=1, oscBSaw=0, oscBTri=1, oscBFreq=19,
            mixOscA=1.0, mixOscB=0.0, cutoff=0.35, resonance=0.1, filtEnvAmt=0.45,
            filtKbdAmount=0.8, filtAttack=0.0, filtDecay=0.62, filtSustain=0.0,
            mmOscBAmt=0.5, mmOscBRoute=1, mmToOscAFreq=2, ampAttack=0.0,
            ampDecay=0.68, ampSustain=0.0, ampRelease=0.6),
    },
}

# --- Parameter table ----------------------------------------------------------
GLOBAL = {"volume", "rq", "aftertouch", "vxEnv", "eco", "aged"}


def read_parameters():
    """(id, kind, default) in host order, read from the parameter table."""
    text = TABLE.read_text()
    body = text[text.index("kParameters {{"):text.index("}};")]
    out = []
    for m in re.finditer(r'detail::(\w+)\s*\(\s*"(\w+)"\s*,\s*"[^"]*"\s*,([^)]*)\)', body):
        maker, pid, rest = m.group(1), m.group(2), [a.strip() for a in m.group(3).split(",")]
        if maker == "pct":
            kind, default = "float", float(rest[0].rstrip("f"))
        elif maker == "number":
            kind, default = "float", float(rest[3].rstrip("f"))
        elif maker == "fxKnob":
            kind, default = "float", float(rest[1].rstrip("f"))
        elif maker == "toggle":
            kind, default = "switch", 1 if rest[0] == "true" else 0
        elif maker == "choice":
            kind, default = "choice", int(rest[1])
        else:
            sys.exit(f"unknown parameter maker {maker}")
        out.append((pid, kind, default))
    if len(out) != 94:
        sys.exit(f"expected 94 parameters, read {len(out)}")
    return out


def text_of(kind, value):
    if kind != "float":
        return str(int(value))
    s = f"{float(value):.4f}".rstrip("0")
    return s + "0" if s.endswith(".") else s


def document(params, changes):
    known = {pid for pid, _, _ in params}
    unknown = set(changes) - known
    if unknown or set(changes) & GLOBAL:
        sys.exit(f"not preset parameters: {sorted(unknown | (set(changes) & GLOBAL))}")
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", '<PARAMETERS vxEnvLaw="0">']
    for pid, kind, default in params:
        if pid in GLOBAL:
            continue
        value = changes.get(pid, default)
        lines.append(f'  <PARAM id="{pid}" value="{text_of(kind, value)}"/>')
    lines.append("</PARAMETERS>")
    return "".join(line + "\r\n" for line in lines)


def main():
    params = read_parameters()
    for bank, presets in PRESETS.items():
        folder = OUT / bank
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("*.xml"):
            if old.stem not in presets:
                old.unlink()
        for name, changes in presets.items():
            (folder / f"{name}.xml").write_bytes(document(params, changes).encode("utf-8"))
        print(f"{bank}: {len(presets)} presets")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the factory presets under resources/presets/<Bank>/ from the table below.

Each preset lists only what it changes from the parameter defaults; every other
parameter that belongs to the sound is written with its default, so a preset
loads the same whatever sound was playing before. The instance's own parameters
(the table's global ones) are never written.

The files come out exactly as the plug-in's XML writer formats a preset (the
factory preset tests compare them byte for byte), so the script needs nothing
but Python. The parameters (IDs, kinds, defaults, which are global) come from
the table's JSON form, which every build writes
(build/tools/param-table/parameters.json). Run it from anywhere; commit the
XML files it writes. A test runs it into a folder of its own and compares.

    make_factory_presets.py [--table PARAMETERS.json] [--out FOLDER]
"""

import argparse
import json
import math
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("TARNWELL_BUILD_DIR", ROOT / "build"))
TABLE = BUILD / "tools" / "param-table" / "parameters.json"
OUT = ROOT / "resources" / "presets"
# Loudness trims, written by tools/balance_factory_presets.sh from the rendered
# presets: each preset's mixer levels are scaled by its trim.
LEVELS = ROOT / "tools" / "factory_levels.txt"
MIX = ("mixOscA", "mixOscB", "mixNoise")
KEEP_LEVEL = {"Classic/11 BRASS"}  # the starting sound stays as it always was
DEFAULTS = {}

# --- The sounds -------------------------------------------------------------
# Raw values: units for knobs (most are 0..1, the effect knobs 0..100), 0/1 for
# switches, the index for choices (syncMode 0 wide / 1 sync / 2 off; routes
# 0 wheel / 1 direct; destinations 0 wheel / 1 off / 2 direct / 3 both;
# arpDirection 0 up / 1 up-down / 2 down; arpOctaves 0 = 3 octaves, 2 = 1;
# arpClockDiv 0 "1 BAR" .. 5 "1/4" .. 8 "1/8" .. 11 "1/16" .. 14 "1/32";
# distType 0 hard clip / 1 vintage / 2 distortion / 3 wavefolder /
# 4 overdrive / 5 lofi; analogMode 0 sweet / 1 breakup / 2 warm / 3 thick).
#
# A sound is a family's base patch plus its own changes. A preset carrying
# LAW_VX is written with vxEnvLaw="1": its filter envelope amount is in the
# bipolar law (0.5 is no envelope), converted on loading as the plug-in does.

LAW_VX = "__vxEnvLaw"

# A preset through the distortion or the analog stage, or one carrying
# LEVEL_AT_EQ (a self-oscillating filter), saturates: its mixer levels change its
# colour more than its loudness, so its trim goes to the EQ instead. Both shelves sit at 10 Hz: the
# high shelf is then a flat gain that takes the trim, and the low shelf cuts
# what lies below the audio band by 18 dB, the offset that clipping an
# asymmetric wave leaves behind.
LEVEL_AT_EQ = "__levelAtEq"
AT_EQ = {LEVEL_AT_EQ: 1}
EQ_SHELF_LOWEST = 0.0   # the shelves' frequency knob at 10 Hz
EQ_GAIN_DB = 36.0       # the gain knobs' span, -18 .. +18 dB
FX_KNOB_STEP = 0.5      # the effect knobs' step
# The low shelf alone, for a sound whose level stays at the mixer: loud pads
# leave the vintage stage's offset, which a long reverb would otherwise gather.
SUBSONIC = dict(resqOn=1, resqBassF=EQ_SHELF_LOWEST, resqBassA=0.0)

# Families: what the sounds of a kind share.
BASS = dict(oscBFreq=-12, oscBFine=0.06, mixOscA=0.9, mixOscB=0.75, cutoff=0.22,
            resonance=0.2, filtEnvAmt=0.45, filtKbdAmount=0.4, filtAttack=0.0,
            filtDecay=0.42, filtSustain=0.15, filtRelease=0.3, ampAttack=0.0,
            ampDecay=0.5, ampSustain=1.0, ampRelease=0.22)
LEAD = dict(oscBFine=0.08, mixOscA=0.8, mixOscB=0.6, cutoff=0.45, resonance=0.25,
            filtEnvAmt=0.3, filtKbdAmount=0.7, filtAttack=0.05, filtDecay=0.5,
            filtSustain=0.5, filtRelease=0.35, ampAttack=0.02, ampDecay=0.5,
            ampSustain=1.0, ampRelease=0.3, glide=0.15)
PAD = dict(oscBFine=0.12, mixOscA=0.7, mixOscB=0.6, cutoff=0.38, resonance=0.1,
           filtEnvAmt=0.2, filtKbdAmount=0.5, filtAttack=0.55, filtDecay=0.6,
           filtSustain=0.6, filtRelease=0.6, ampAttack=0.6, ampDecay=0.6,
           ampSustain=1.0, ampRelease=0.65)
PLUCK = dict(oscBFreq=12, oscBFine=0.05, mixOscA=0.9, mixOscB=0.45, cutoff=0.2,
             resonance=0.3, filtEnvAmt=0.55, filtKbdAmount=0.7, filtAttack=0.0,
             filtDecay=0.4, filtSustain=0.0, filtRelease=0.35, ampAttack=0.0,
             ampDecay=0.52, ampSustain=0.0, ampRelease=0.4)
KEYS = dict(oscBFine=0.04, mixOscA=0.8, mixOscB=0.5, cutoff=0.3, resonance=0.12,
            filtEnvAmt=0.35, filtKbdAmount=0.75, filtAttack=0.0, filtDecay=0.5,
            filtSustain=0.35, filtRelease=0.35, ampAttack=0.0, ampDecay=0.6,
            ampSustain=0.55, ampRelease=0.35)
ORGAN = dict(oscASaw=0, oscAPulse=1, oscAPW=0.5, oscBSaw=0, oscBTri=1, oscBFreq=12,
             mixOscA=0.7, mixOscB=0.7, cutoff=0.62, resonance=0.0, filtEnvAmt=0.0,
             filtKbdAmount=1.0, filtSustain=1.0, ampAttack=0.0, ampDecay=0.5,
             ampSustain=1.0, ampRelease=0.15)
PERC = dict(mixOscA=0.9, mixOscB=0.0, cutoff=0.3, resonance=0.2, filtEnvAmt=0.5,
            filtKbdAmount=0.5, filtAttack=0.0, filtDecay=0.35, filtSustain=0.0,
            filtRelease=0.3, ampAttack=0.0, ampDecay=0.4, ampSustain=0.0,
            ampRelease=0.3)
DRONE = dict(oscBFine=0.15, mixOscA=0.7, mixOscB=0.7, cutoff=0.3, resonance=0.35,
             filtEnvAmt=0.15, filtKbdAmount=0.5, filtAttack=0.65, filtDecay=0.7,
             filtSustain=0.7, filtRelease=0.7, ampAttack=0.65, ampDecay=0.7,
             ampSustain=1.0, ampRelease=0.72, lfoBpmSync=0, lfoFreq=0.2, lfoTri=1,
             mmLfoAmt=0.3, mmLfoRoute=1, mmToFilter=2)
SEQ = dict(oscBFreq=12, oscBFine=0.04, mixOscA=0.9, mixOscB=0.45, cutoff=0.26,
           resonance=0.35, filtEnvAmt=0.45, filtKbdAmount=0.6, filtAttack=0.0,
           filtDecay=0.38, filtSustain=0.1, filtRelease=0.3, ampAttack=0.0,
           ampDecay=0.45, ampSustain=0.45, ampRelease=0.3, arpOn=1)


def lfo(rate, amount, *targets, shape="tri", route=1, synced=0):
    """The LFO at a free rate (or a tempo division when synced) on the given
    destinations ("oscAFreq", "filter", ...), direct or through the wheel."""
    d = dict(lfoBpmSync=synced, lfoFreq=rate, lfoTri=int(shape == "tri"),
             lfoSaw=int(shape == "saw"), lfoPulse=int(shape == "pulse"),
             mmLfoAmt=amount, mmLfoRoute=route)
    for t in targets:
        d["mmTo" + t[0].upper() + t[1:]] = 2 if route == 1 else 0
    return d


def rev(decay, mix, pre=0.0, focus=50.0):
    return dict(revOn=1, revDecay=decay, revMix=mix, revPre=pre, revFocus=focus)


def dly(time, regen, mix, spread=0.0, mod=0.0):
    return dict(dlyOn=1, dlyTime=time, dlyRegen=regen, dlyMix=mix, dlySpread=spread, dlyMod=mod)


def eq(bass=50.0, mid=50.0, high=50.0, bassF=25.0, midF=50.0, highF=75.0):
    return dict(resqOn=1, resqBassA=bass, resqMidA=mid, resqHighA=high,
                resqBassF=bassF, resqMidF=midF, resqHighF=highF)


def dist(kind, amount, tone=100.0, rate=0.0, crush=0.0):
    return dict(distOn=1, distType=kind, distAmt=amount, distTone=tone, distRate=rate, distCrush=crush)


def proc(width=50.0, trans=0.0):
    return dict(procOn=1, procWidth=width, procTrans=trans)


def analog(mode, drive):
    return dict(analogOn=1, analogMode=mode, analogDrive=drive)


def ens(rate=65.0, depth=1200.0):
    return dict(ensemble=1, ensRate=rate, ensDepth=depth)


def arp(direction, octaves, division):
    """Arpeggiator on: 0 up / 1 up-down / 2 down, over 1..3 octaves."""
    return dict(arpOn=1, arpDirection=direction, arpOctaves=3 - octaves, arpClockDiv=division)


def sound(family, *parts, **changes):
    d = dict(family)
    for p in parts:
        d.update(p)
    d.update(changes)
    return d


# The filter's key tracking that moves its cutoff an octave per octave of keys,
# so a ringing filter plays in tune; at that tracking the cutoff knob puts the
# ringing at the note's own pitch, and each octave above adds FILTER_OCTAVE.
KEY_TRACK = 0.7527
FILTER_UNISON = 0.115
FILTER_OCTAVE = 0.1014

SAW_A_OFF = dict(oscASaw=0)
PULSE_A = dict(oscASaw=0, oscAPulse=1)
TRI_A = dict(oscASaw=0, oscATri=1)
PULSE_B = dict(oscBSaw=0, oscBPulse=1)
TRI_B = dict(oscBSaw=0, oscBTri=1)
VX = {LAW_VX: 1}

CLASSIC = {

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
            mixOscA=0.8, mixOscB=0.0, cutoff=0.18, resonance=0.63, filtEnvAmt=0.5,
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
        # Noise through a ringing filter that follows the key an octave above the
        # note, swelling in and gusting with a slow LFO.
        "10 WIND": dict(
            mixOscA=0.0, mixOscB=0.0, mixNoise=1.0, cutoff=0.25, resonance=0.62,
            filtEnvAmt=0.15, filtKbdAmount=KEY_TRACK, filtAttack=0.6, filtDecay=0.7,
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
        # --- 13 .. 41: the rest of the instrument's core sounds -------------
        # Pulse bass: a hollow square an octave under a narrow pulse.
        "13 PULSE BASS": sound(BASS, PULSE_A, PULSE_B, oscAPW=0.5, oscBPW=0.3,
                               cutoff=0.25, resonance=0.3),
        # Rubbery: A's pitch drops with the filter envelope at each note.
        "14 RUBBER BASS": sound(BASS, oscBFreq=0, oscBFine=0.1, cutoff=0.2,
                                resonance=0.45, mmFilEnvAmt=0.25, mmFilEnvRoute=1,
                                mmToOscAFreq=2, filtDecay=0.38),
        # Glides between every note, resonant, with a plucked decay.
        "15 GLIDE BASS": sound(BASS, oscBFreq=-12, resonance=0.55, filtSustain=0.05,
                               glide=0.4, glideAuto=0),
        # Funky: short decay, no sustain in the filter, the amp holding on.
        "16 FUNK BASS": sound(BASS, PULSE_B, oscBPW=0.25, cutoff=0.15, resonance=0.5,
                              filtEnvAmt=0.6, filtDecay=0.36, filtSustain=0.0),
        # A round, soft bass: triangle and saw under a nearly closed filter.
        "17 SOFT BASS": sound(BASS, TRI_A, cutoff=0.18, resonance=0.05, filtEnvAmt=0.2,
                              ampAttack=0.08, mixOscA=1.0, mixOscB=0.5),
        # Sync bass: A synced wide to B an octave and a fifth up.
        "18 SYNC BASS": sound(BASS, syncMode=0, oscAFreq=7.0, oscBFreq=0, cutoff=0.3,
                              resonance=0.2),
        # Classic mono lead, two saws, vibrato from the wheel.
        "19 MONO LEAD": sound(LEAD, lfo(0.72, 0.15, "oscAFreq", "oscBFreq", route=0)),
        # Square lead: a hollow clarinet-like pulse with a delayed vibrato feel.
        "20 SQUARE LEAD": sound(LEAD, PULSE_A, PULSE_B, oscAPW=0.5, oscBPW=0.5,
                                oscBFreq=-12, cutoff=0.5, resonance=0.1,
                                **lfo(0.7, 0.1, "oscAFreq", "oscBFreq", route=0)),
        # Whistling: a triangle with the filter almost self-oscillating on top,
        # ringing an octave and a half above the note at every key.
        "21 WHISTLE": sound(LEAD, TRI_A, mixOscB=0.0, cutoff=0.28, resonance=0.63,
                            filtEnvAmt=0.1, filtKbdAmount=KEY_TRACK, glide=0.2,
                            **lfo(0.74, 0.08, "oscAFreq")),
        # Hard sync lead where the wheel's LFO sweeps the synced oscillator.
        "22 SYNC SWEEP": sound(LEAD, syncMode=1, oscAFreq=5.0, mixOscB=0.3, cutoff=0.6,
                               **lfo(0.5, 0.35, "oscAFreq")),
        # The filter alone, ringing: resonance at the top sings a sine at the
        # note's own pitch across the keyboard, no oscillators at all.
        "23 FILTER SINE": sound(LEAD, AT_EQ, mixOscA=0.0, mixOscB=0.0, cutoff=FILTER_UNISON,
                                resonance=1.0, filtEnvAmt=0.0, filtKbdAmount=KEY_TRACK,
                                glide=0.1),
        # Brassy fifths: the two saws a fifth apart.
        "24 FIFTH BRASS": sound(PAD, oscBFreq=7, oscBFine=0.05, cutoff=0.26,
                                resonance=0.15, filtEnvAmt=0.45, filtAttack=0.4,
                                filtDecay=0.55, filtSustain=0.5, ampAttack=0.3,
                                ampRelease=0.4),
        # A soft horn: triangle and pulse, slow filter swell.
        "25 HORN": sound(PAD, TRI_A, PULSE_B, oscBPW=0.4, cutoff=0.24,
                         filtEnvAmt=0.4, filtAttack=0.5, ampAttack=0.35),
        # Thin string ensemble in the upper octave.
        "26 VIOLINS": sound(PAD, oscAFreq=12.0, oscBFreq=12, cutoff=0.45,
                            **lfo(0.7, 0.08, "oscAFreq", "oscBFreq")),
        # Slow, dark, evolving pad with the pulse widths swept.
        "27 WARM PAD": sound(PAD, PULSE_A, PULSE_B, oscAPW=0.3, oscBPW=0.6,
                             cutoff=0.28, **lfo(0.35, 0.4, "oscAPw", "oscBPw")),
        # A choir-like formant from a resonant filter on two pulses.
        "28 VOICES": sound(PAD, PULSE_A, oscAPW=0.2, cutoff=0.33, resonance=0.6,
                           filtKbdAmount=0.3, ampAttack=0.5,
                           **lfo(0.6, 0.1, "filter")),
        # Electric piano: a bright start decaying to a soft triangle body.
        "29 E PIANO": sound(KEYS, TRI_A, oscBFreq=12, mixOscB=0.3, filtDecay=0.55),
        # Clavinet: a narrow pulse through a resonant, quickly closing filter.
        "30 CLAV": sound(KEYS, PULSE_A, oscAPW=0.15, mixOscB=0.0, resonance=0.4,
                         filtEnvAmt=0.5, filtDecay=0.42, filtSustain=0.1,
                         ampDecay=0.5, ampSustain=0.15),
        # Harpsichord: two saws an octave apart, plucked with a long decay.
        "31 HARPSI": sound(PLUCK, ampDecay=0.6, filtDecay=0.5, cutoff=0.35,
                           resonance=0.1),
        # Organ: square and triangle an octave up, no envelope in the filter.
        "32 ORGAN": sound(ORGAN),
        # Reed organ: pulse and saw, a little darker.
        "33 REED ORGAN": sound(ORGAN, oscAPW=0.3, oscBTri=0, oscBSaw=1, oscBFreq=0,
                               oscBFine=0.05, cutoff=0.45),
        # Marimba: a triangle and a decaying filter, short and woody.
        "34 MARIMBA": sound(PERC, TRI_A, TRI_B, oscBFreq=24, mixOscB=0.2,
                            cutoff=0.35, filtEnvAmt=0.3, ampDecay=0.48),
        # A kick: the self-oscillating filter's pitch dropping with its envelope.
        "35 KICK DRUM": sound(PERC, TRI_A, oscAFreq=-24.0, mixOscA=1.0, cutoff=0.3,
                              resonance=0.3, filtEnvAmt=0.4, filtKbdAmount=0.0,
                              filtDecay=0.3, mmFilEnvAmt=0.55, mmFilEnvRoute=1,
                              mmToOscAFreq=2, ampDecay=0.38),
        # Tom: a triangle whose pitch falls through the filter envelope.
        "36 TOM": sound(PERC, TRI_A, oscAFreq=-12.0, cutoff=0.4, mixNoise=0.15,
                        mmFilEnvAmt=0.3, mmFilEnvRoute=1, mmToOscAFreq=2),
        # Hi-hat: noise through an open, short envelope.
        "37 HI HAT": sound(PERC, AT_EQ, mixOscA=0.0, mixNoise=1.0, cutoff=0.85,
                           resonance=0.3, filtEnvAmt=0.15, filtKbdAmount=0.0,
                           ampDecay=0.3, filtDecay=0.3),
        # Surf: noise through a filter the LFO sweeps, slow swell.
        "38 SURF": sound(PAD, AT_EQ, mixOscA=0.0, mixOscB=0.0, mixNoise=1.0, cutoff=0.5,
                         resonance=0.5, filtKbdAmount=0.0, ampAttack=0.5,
                         **lfo(0.2, 0.6, "filter")),
        # Oscillator B at LFO rate and free of the keyboard modulating A:
        # a slow, wobbling siren.
        "39 SIREN": sound(LEAD, oscBLo=1, oscBKbd=0, oscBFreq=0, mixOscB=0.0,
                          mmOscBAmt=0.5, mmOscBRoute=1, mmToOscAFreq=2, cutoff=0.5),
        # Ring-like clang: B modulates the filter at audio rate.
        "40 RING CLANG": sound(PLUCK, oscBFreq=17, mixOscB=0.0, mmOscBAmt=0.6,
                               mmOscBRoute=1, mmToFilter=2, cutoff=0.4,
                               ampDecay=0.58),
        # The bipolar envelope law: a filter envelope that sweeps up from a
        # half-open filter for a gentle, vowel-like brass.
        "41 VX BRASS": sound(PAD, VX, oscBFine=0.1, cutoff=0.3, filtEnvAmt=0.85,
                             filtAttack=0.35, filtDecay=0.5, filtSustain=0.5,
                             ampAttack=0.25, ampRelease=0.35),
}

# Modern: numbered in this order.
MODERN = [
    # --- Sequences: the arpeggiator through the effects -------------------
    ("Night Drive", sound(SEQ, arp(0, 2, 11), dly(37.5, 35, 25, spread=40), rev(45, 20))),
    ("Glass Steps", sound(SEQ, TRI_A, TRI_B, arp(1, 3, 11), oscBFreq=19, cutoff=0.45,
                          resonance=0.2, **dly(50, 45, 30, spread=60), **rev(60, 25))),
    ("Falling Pulse", sound(SEQ, PULSE_A, arp(2, 2, 13), oscAPW=0.3, cutoff=0.22,
                            resonance=0.5, **dly(25, 30, 20))),
    ("Triplet Run", sound(SEQ, arp(0, 3, 10), cutoff=0.3, resonance=0.55, **analog(2, 55))),
    ("Eighth Pump", sound(SEQ, arp(1, 1, 8), oscBFreq=-12, cutoff=0.2, resonance=0.3,
                          ampSustain=0.7, **dist(4, 30, 70))),
    ("Dotted Echo", sound(SEQ, PULSE_B, arp(0, 2, 9), oscBPW=0.35, **dly(56.5, 50, 35, spread=30))),
    ("Thirty Two", sound(SEQ, arp(0, 1, 14), oscBFreq=7, cutoff=0.35, ampSustain=0.6,
                         **eq(high=62), **rev(30, 15))),
    ("Quarter Stab", sound(SEQ, arp(2, 1, 5), oscBFreq=-5, cutoff=0.3, resonance=0.25,
                           ampDecay=0.5, ampSustain=0.2, **rev(70, 35, pre=20))),
    ("Half Note Bells", sound(SEQ, TRI_A, arp(1, 2, 2), oscBFreq=24, mixOscB=0.0, mmOscBAmt=0.35,
                              mmOscBRoute=1, mmToOscAFreq=2, ampSustain=0.0, ampDecay=0.62,
                              **rev(75, 35))),
    ("Acid Line", sound(SEQ, arp(1, 2, 11), mixOscB=0.0, cutoff=0.16, resonance=0.64,
                        filtEnvAmt=0.55, glide=0.2, glideAuto=1, **dist(0, 25, 60))),
    ("Crushed Arp", sound(SEQ, PULSE_A, arp(0, 3, 13), oscAPW=0.4, **dist(5, 20, 80, rate=40, crush=50))),
    ("Dotted Quarter", sound(SEQ, arp(1, 1, 3), oscBFreq=12, ampSustain=0.8, cutoff=0.4,
                             **dly(62.5, 55, 30, mod=20), **ens())),
    ("Bar Chord Stepper", sound(SEQ, arp(0, 3, 0), PULSE_A, ampSustain=0.8, ampDecay=0.6,
                                filtDecay=0.55, **rev(55, 30), **ens(40, 1800))),
    ("Half Triplets", sound(SEQ, arp(2, 3, 4), TRI_B, oscBFreq=12, cutoff=0.28, **dly(41.5, 40, 25))),
    ("Quarter Triplet Glass", sound(SEQ, arp(1, 2, 7), TRI_A, oscBFreq=12, resonance=0.6,
                                    cutoff=0.45, ampSustain=0.7, **rev(50, 25), **proc(80))),
    ("Fast Sixtyfour", sound(SEQ, arp(0, 2, 17), cutoff=0.35, ampSustain=0.8, **analog(0, 40))),
    # --- Basses ---------------------------------------------------------
    ("Growl Bass", sound(BASS, dist(2, 40, 60), cutoff=0.2, resonance=0.35, mixOscA=0.5, mixOscB=0.4)),
    ("Warm Sub", sound(BASS, TRI_A, TRI_B, cutoff=0.25, resonance=0.0, **analog(2, 45))),
    ("Reese", sound(BASS, oscBFreq=0, oscBFine=0.18, cutoff=0.3, resonance=0.1,
                    filtEnvAmt=0.15, **lfo(0.2, 0.15, "filter"), **analog(3, 50))),
    ("Folded Bass", sound(BASS, TRI_A, dist(3, 45, 80), cutoff=0.3)),
    ("Crunch Bass", sound(BASS, PULSE_A, dist(1, 35, 70), oscAPW=0.35)),
    ("Drive Pulse Bass", sound(BASS, PULSE_A, PULSE_B, dist(4, 50, 60), oscAPW=0.2, oscBPW=0.5)),
    ("Tight Punch", sound(BASS, SUBSONIC, proc(50, 6.0), filtDecay=0.35, ampDecay=0.45, ampSustain=0.6)),
    ("Wobble", sound(BASS, lfo(0.5, 0.5, "filter", synced=1), cutoff=0.2, resonance=0.5,
                     filtEnvAmt=0.1, **dist(4, 25, 70))),
    ("Sync Growl", sound(BASS, syncMode=1, oscAFreq=9.0, oscBFreq=0, mmFilEnvAmt=0.3,
                         mmFilEnvRoute=1, mmToOscAFreq=2, **analog(1, 50))),
    ("Deep Mono", sound(BASS, eq(bass=65, high=40), cutoff=0.2, resonance=0.15, oscBFreq=-24)),
    ("Bit Bass", sound(BASS, PULSE_A, dist(5, 10, 70, rate=30, crush=40), oscAPW=0.5,
                       mixOscA=0.35, mixOscB=0.3)),
    ("Slide Acid", sound(BASS, mixOscB=0.0, cutoff=0.15, resonance=0.64, filtEnvAmt=0.58,
                         filtSustain=0.0, glide=0.3, glideAuto=1, **dist(0, 20, 70), **dly(37.5, 25, 15))),
    ("Fat Unison", sound(BASS, ens(50, 900), oscBFreq=0, oscBFine=0.12, cutoff=0.28)),
    ("Thick Square", sound(BASS, PULSE_A, analog(3, 60), oscBFreq=-12, cutoff=0.26)),
    ("Saturated Sub", sound(BASS, TRI_A, analog(1, 65), oscBFreq=-12, cutoff=0.22, resonance=0.1,
                            mixOscA=0.5, mixOscB=0.4)),
    ("VX Pluck Bass", sound(BASS, VX, filtEnvAmt=0.9, filtSustain=0.0, filtDecay=0.4, **eq(bass=60))),
    # --- Leads ----------------------------------------------------------
    ("Screamer", sound(LEAD, dist(0, 45, 70), cutoff=0.5, resonance=0.4, **dly(37.5, 30, 20))),
    ("Fuzz Lead", sound(LEAD, PULSE_A, dist(4, 55, 55), oscAPW=0.4, **rev(40, 20))),
    ("Soft Sine Lead", sound(LEAD, TRI_A, TRI_B, oscBFreq=12, mixOscB=0.3, cutoff=0.5,
                             **lfo(0.73, 0.08, "oscAFreq", "oscBFreq"), **dly(50, 35, 25), **rev(50, 25))),
    ("Wide Sync", sound(LEAD, syncMode=0, oscAFreq=12.0, mmFilEnvAmt=0.4, mmFilEnvRoute=1,
                        mmToOscAFreq=2, **proc(90), **dly(37.5, 30, 20, spread=50))),
    ("Sync Stab", sound(LEAD, syncMode=1, oscAFreq=19.0, ampSustain=0.15, ampDecay=0.5,
                        mmFilEnvAmt=0.5, mmFilEnvRoute=1, mmToOscAFreq=2, **rev(45, 20))),
    ("Portamento", sound(LEAD, glide=0.45, glideAuto=0, **dly(50, 40, 25), **ens(70, 800))),
    ("Hollow Pulse", sound(LEAD, PULSE_A, PULSE_B, oscAPW=0.12, oscBPW=0.88, oscBFreq=12,
                           **lfo(0.4, 0.3, "oscAPw"), **rev(35, 20))),
    ("Lo Fi Whistle", sound(LEAD, TRI_A, dist(5, 10, 60, rate=50, crush=30), mixOscB=0.0,
                            resonance=0.63, cutoff=0.5)),
    ("Singing Filter", sound(LEAD, AT_EQ, mixOscA=0.15, mixOscB=0.0, resonance=0.97,
                             cutoff=FILTER_UNISON + FILTER_OCTAVE, filtEnvAmt=0.05,
                             filtKbdAmount=KEY_TRACK, **rev(55, 30), **dly(50, 30, 20))),
    ("Brass Lead", sound(LEAD, filtAttack=0.3, filtEnvAmt=0.4, cutoff=0.3, **analog(0, 55))),
    ("Fifth Lead", sound(LEAD, oscBFreq=7, cutoff=0.42, mixOscA=0.5, mixOscB=0.4, **dist(1, 25, 80), **dly(37.5, 35, 20))),
    ("Saw Vibrato", sound(LEAD, lfo(0.8, 0.16, "oscAFreq", "oscBFreq"), oscBFreq=12, cutoff=0.55, **rev(50, 20), **eq(high=60))),
    ("Pulse Trill", sound(LEAD, PULSE_A, lfo(0.8, 0.5, "oscAFreq", shape="pulse"), oscAPW=0.35,
                          mixOscB=0.0, **dly(25, 30, 20))),
    ("Rising Saw", sound(LEAD, lfo(0.45, 0.3, "filter", shape="saw"), resonance=0.5,
                         **dly(37.5, 40, 25, spread=30))),
    ("FM Lead", sound(LEAD, TRI_A, oscBFreq=12, mixOscB=0.0, mmOscBAmt=0.3, mmOscBRoute=1,
                      mmToOscAFreq=2, **ens(), **rev(40, 20))),
    ("Transient Lead", sound(LEAD, proc(60, 8.0), PULSE_A, oscAPW=0.45, cutoff=0.4)),
    ("Wheel Wah Lead", sound(LEAD, lfo(0.6, 0.5, "filter", route=0), modWheel=0.6,
                             resonance=0.55, **analog(1, 40))),
    ("Aftersync", sound(LEAD, syncMode=0, oscAFreq=3.0, mixOscA=0.5, mixOscB=0.25, **lfo(0.3, 0.4, "oscAFreq"),
                        **dist(3, 25, 90))),
    # --- Pads -----------------------------------------------------------
    ("Cloud Pad", sound(PAD, SUBSONIC, rev(80, 45, pre=40), ens(45, 1600), cutoff=0.35)),
    ("Glass Pad", sound(PAD, TRI_A, TRI_B, oscBFreq=12, cutoff=0.5, **rev(75, 40), **dly(62.5, 40, 20))),
    ("Analog Strings", sound(PAD, PULSE_A, oscAPW=0.45, **ens(65, 1200), cutoff=0.42,
                             **lfo(0.45, 0.4, "oscAPw"))),
    ("Dark Choir", sound(PAD, PULSE_A, PULSE_B, oscAPW=0.2, oscBPW=0.3, resonance=0.55,
                         cutoff=0.3, **rev(85, 40), **eq(bass=0, mid=60, bassF=0, midF=40))),
    ("Sweep Pad", sound(PAD, lfo(0.15, 0.5, "filter"), resonance=0.45, cutoff=0.3, **rev(70, 35))),
    ("Wide Saws", sound(PAD, proc(100), ens(80, 1000), oscBFine=0.2, cutoff=0.4)),
    ("Warm Blanket", sound(PAD, analog(2, 50), TRI_A, cutoff=0.3, **rev(60, 30))),
    ("Fifths Pad", sound(PAD, SUBSONIC, oscBFreq=7, **ens(), **rev(65, 35), cutoff=0.36)),
    ("Shimmer Pad", sound(PAD, SUBSONIC, oscAFreq=12.0, **TRI_B, oscBFreq=24, cutoff=0.55,
                          **dly(75, 60, 30, spread=80, mod=40), **rev(90, 50))),
    ("Slow Motion", sound(PAD, ampAttack=0.75, filtAttack=0.75, ampRelease=0.75, cutoff=0.32,
                          **rev(95, 50, pre=80))),
    ("Pulse Width Pad", sound(PAD, PULSE_A, PULSE_B, lfo(0.3, 0.5, "oscAPw", "oscBPw"),
                              oscBFine=0.07, **rev(55, 30))),
    ("Breath Pad", sound(PAD, mixNoise=0.25, cutoff=0.33, resonance=0.3, **rev(70, 40),
                         **eq(high=65))),
    ("Tape Pad", sound(PAD, dist(5, 5, 60, rate=20, crush=10), dly(50, 30, 20, mod=60),
                       lfo(0.3, 0.05, "oscAFreq", "oscBFreq"), PULSE_A, oscAPW=0.4, cutoff=0.3,
                       mixOscA=0.35, mixOscB=0.3)),
    ("Octave Pad", sound(PAD, oscBFreq=-12, **ens(30, 2000), cutoff=0.3)),
    ("Sync Pad", sound(PAD, syncMode=0, oscAFreq=7.0, **lfo(0.12, 0.3, "oscAFreq"), **rev(70, 35))),
    ("Bright Brass Pad", sound(PAD, filtEnvAmt=0.45, filtAttack=0.45, cutoff=0.26, ampAttack=0.35,
                               **analog(0, 45), **rev(50, 25))),
    ("VX Swell", sound(PAD, VX, SUBSONIC, filtEnvAmt=0.8, filtAttack=0.7, cutoff=0.25, **ens(), **rev(75, 40))),
    ("Frozen Pad", sound(PAD, SUBSONIC, TRI_A, PULSE_B, oscBPW=0.25, **rev(100, 60, pre=120, focus=70), cutoff=0.4)),
    # --- Keys and plucks ------------------------------------------------
    ("Stage Keys", sound(KEYS, TRI_A, PULSE_B, oscBPW=0.3, oscBFreq=12, mixOscB=0.3,
                         filtDecay=0.6, ampSustain=0.45, **ens(55, 700), **rev(40, 20))),
    ("Dream Pluck", sound(PLUCK, dly(50, 50, 30, spread=60), rev(70, 35))),
    ("Koto", sound(PLUCK, PULSE_A, oscAPW=0.2, resonance=0.45, ampDecay=0.55, **rev(45, 20))),
    ("Mallet", sound(PLUCK, TRI_A, TRI_B, oscBFreq=24, cutoff=0.35, **rev(50, 25))),
    ("Wooden Pluck", sound(PLUCK, TRI_A, cutoff=0.25, resonance=0.2, ampDecay=0.45, **eq(mid=60, midF=35))),
    ("Hard Pluck", sound(PLUCK, proc(50, 10.0), dist(0, 15, 80), resonance=0.5)),
    ("Bell Keys", sound(KEYS, TRI_A, oscBFreq=19, mixOscB=0.0, mmOscBAmt=0.4, mmOscBRoute=1,
                        mmToOscAFreq=2, ampSustain=0.2, **rev(60, 30))),
    ("Lo Fi Keys", sound(KEYS, dist(5, 10, 50, rate=60, crush=20), lfo(0.5, 0.05, "oscAFreq"))),
    ("Clav Wah", sound(KEYS, PULSE_A, oscAPW=0.35, **lfo(0.65, 0.4, "filter"), resonance=0.5,
                       ampSustain=0.6)),
    ("Organ Drive", sound(ORGAN, analog(1, 35), rev(35, 15), oscBFreq=19, oscAPW=0.4, cutoff=0.5,
                          mixOscA=0.4, mixOscB=0.4)),
    ("Chorus Organ", sound(ORGAN, ens(90, 600), oscAPW=0.4, cutoff=0.55)),
    ("Plucked Echo", sound(PLUCK, dly(25, 55, 35, spread=40), oscBFreq=7)),
    # --- Drones and textures --------------------------------------------
    ("Deep Space", sound(DRONE, rev(95, 55, pre=60), dly(75, 60, 25, spread=70))),
    ("Resonant Wind", sound(DRONE, mixOscA=0.0, mixOscB=0.0, mixNoise=1.0, resonance=0.62,
                            **rev(80, 40))),
    ("Machine Hum", sound(DRONE, PULSE_A, oscBFreq=-12, oscBFine=0.02, **analog(3, 60), cutoff=0.25)),
    ("Slow Wobble", sound(DRONE, oscBLo=1, oscBKbd=0, mixOscB=0.0, mmOscBAmt=0.3, mmOscBRoute=1,
                          mmToFilter=2, **rev(60, 30))),
    ("Beating Fifths", sound(DRONE, oscBFreq=7, oscBFine=0.25, **ens(20, 2400))),
    ("Radio Static", sound(DRONE, mixOscA=0.35, mixOscB=0.35, mixNoise=0.25,
                           **dist(5, 30, 40, rate=70, crush=60), cutoff=0.45)),
    ("Ring Drone", sound(DRONE, TRI_A, oscBFreq=13, mixOscB=0.0, mmOscBAmt=0.45, mmOscBRoute=1,
                         mmToOscAFreq=2, **rev(85, 45))),
    ("Folded Drone", sound(DRONE, TRI_A, TRI_B, dist(3, 60, 70), lfo(0.1, 0.5, "filter"))),
    ("Organ Drone", sound(DRONE, ORGAN, ampAttack=0.6, ampRelease=0.7, cutoff=0.5, **rev(75, 40))),
    ("Dark Matter", sound(DRONE, oscAFreq=-12.0, oscBFreq=-24, cutoff=0.2, resonance=0.6,
                          **analog(2, 70), **rev(90, 40))),
    ("Singing Bowl", sound(DRONE, AT_EQ, mixOscA=0.0, mixOscB=0.0, mixNoise=0.05, resonance=1.0,
                           cutoff=FILTER_UNISON + FILTER_OCTAVE, filtKbdAmount=KEY_TRACK,
                           **rev(90, 50))),
    ("Pulse Field", sound(DRONE, PULSE_A, PULSE_B, lfo(0.25, 0.6, "oscAPw", "oscBPw", "filter"),
                          proc(100), rev(70, 35))),
    # --- Percussion -----------------------------------------------------
    ("Big Kick", sound(PERC, mixOscA=0.0, cutoff=0.08, resonance=1.0, filtEnvAmt=0.6,
                       filtKbdAmount=0.0, filtDecay=0.33, ampDecay=0.4, **dist(4, 20, 60))),
    ("Snare", sound(PERC, TRI_A, oscAFreq=-12.0, mixNoise=1.0, cutoff=0.7, mmFilEnvAmt=0.4,
                    mmFilEnvRoute=1, mmToOscAFreq=2, **rev(40, 20))),
    ("Closed Hat", sound(PERC, AT_EQ, mixOscA=0.0, mixNoise=1.0, cutoff=0.95, resonance=0.55,
                         filtKbdAmount=0.0, ampDecay=0.2, ampRelease=0.2)),
    ("Open Hat", sound(PERC, AT_EQ, mixOscA=0.0, mixNoise=1.0, cutoff=0.88, resonance=0.3,
                       filtKbdAmount=0.0, ampDecay=0.45, ampRelease=0.45)),
    ("Clap", sound(PERC, AT_EQ, mixOscA=0.0, mixNoise=1.0, cutoff=0.6, resonance=0.5, filtKbdAmount=0.0,
                   **rev(50, 35, pre=10))),
    ("Cowbell", sound(PERC, PULSE_A, PULSE_B, oscBFreq=8, mixOscB=0.8, cutoff=0.5, resonance=0.4,
                      ampDecay=0.42)),
    ("Zap", sound(PERC, AT_EQ, mixOscA=0.0, resonance=1.0, cutoff=0.2, filtEnvAmt=0.7,
                  filtKbdAmount=0.4, filtDecay=0.38, ampDecay=0.42)),
    ("Metal Hit", sound(PERC, TRI_A, oscBFreq=23, mmOscBAmt=0.7, mmOscBRoute=1, mmToOscAFreq=2,
                        cutoff=0.55, **rev(65, 30))),
    ("Conga", sound(PERC, AT_EQ, TRI_A, cutoff=0.35, resonance=0.6, mmFilEnvAmt=0.15, mmFilEnvRoute=1,
                    mmToOscAFreq=2, ampDecay=0.4)),
    ("Crushed Kick", sound(PERC, mixOscA=0.0, cutoff=0.14, resonance=1.0, filtEnvAmt=0.6,
                           filtKbdAmount=0.3, filtDecay=0.36, **dist(5, 20, 80, rate=50, crush=60))),
    ("Rim Shot", sound(PERC, PULSE_A, oscAPW=0.1, mixNoise=0.5, cutoff=0.6, ampDecay=0.3,
                       **proc(50, 9.0))),
    ("Snap Tom", sound(PERC, TRI_A, oscAFreq=-12.0, mmFilEnvAmt=0.35, mmFilEnvRoute=1,
                       mmToOscAFreq=2, **dly(25, 20, 20), **analog(1, 45))),
    # --- Effects --------------------------------------------------------
    ("Laser", sound(LEAD, ampSustain=0.0, ampDecay=0.5, filtSustain=0.0, mmFilEnvAmt=0.8,
                    mmFilEnvRoute=1, mmToOscAFreq=2, **dly(37.5, 50, 30))),
    ("Rising Siren", sound(LEAD, lfo(0.35, 0.5, "oscAFreq", shape="saw"), **rev(60, 30))),
    ("Alarm", sound(LEAD, PULSE_A, lfo(0.6, 0.3, "oscAFreq", shape="pulse"), mixOscB=0.0,
                    **dist(0, 20, 80))),
    ("Bubbles", sound(PLUCK, TRI_A, lfo(0.8, 0.6, "filter", shape="pulse"), resonance=0.8,
                      ampSustain=0.5, **dly(50, 40, 25))),
    ("Robot Talk", sound(LEAD, oscBLo=1, oscBKbd=0, mixOscB=0.0, mmOscBAmt=0.6, mmOscBRoute=1,
                         mmToFilter=2, resonance=0.6, **dist(5, 10, 60, rate=40, crush=20))),
    ("Ocean", sound(PAD, AT_EQ, mixOscA=0.0, mixOscB=0.0, mixNoise=1.0, **lfo(0.12, 0.7, "filter"),
                    cutoff=0.5, resonance=0.3, filtKbdAmount=0.0, **rev(80, 40))),
    ("Ufo", sound(LEAD, TRI_A, lfo(0.7, 0.4, "oscAFreq", "filter"), mixOscB=0.5, resonance=0.6,
                  **dly(62.5, 55, 30, mod=30))),
    ("Glitch Arp", sound(SEQ, arp(1, 3, 16), dist(5, 30, 80, rate=60, crush=40), dly(12.5, 40, 25))),
    ("Sample Hold", sound(SEQ, arp(2, 3, 12), lfo(0.6, 0.4, "filter", shape="pulse"),
                          resonance=0.7, **rev(45, 25))),
    ("Stutter Gate", sound(LEAD, lfo(0.8, 0.8, "filter", shape="pulse", synced=1), cutoff=0.3,
                           **dly(25, 35, 20))),
    ("Space Drop", sound(PERC, mixOscA=0.0, mixNoise=0.6, resonance=0.9, cutoff=0.3,
                         filtKbdAmount=0.4, filtEnvAmt=0.6, filtDecay=0.5, ampDecay=0.55, **rev(95, 55, pre=90),
                         **dly(75, 65, 30))),
]

PRESETS = {
    "Classic": CLASSIC,
    "Modern": {f"{i:03d} {name}": d for i, (name, d) in enumerate(MODERN, start=1)},
}

# --- Parameter table ----------------------------------------------------------
def read_parameters(table):
    """(id, kind, default, global) in host order, from the table's JSON form."""
    try:
        entries = json.loads(pathlib.Path(table).read_text(encoding="utf-8"))["parameters"]
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"[FactoryPresets] cannot read the parameter table {table}: {error}"
                 " (build the target tarnwell_parameter_json)")
    out = []
    for entry in entries:
        kind, default = entry["kind"], entry["default"]
        if kind in ("switch", "choice"):
            default = int(default)
        elif kind != "float":
            sys.exit(f"[FactoryPresets] unknown parameter kind {kind}")
        out.append((entry["id"], kind, default, entry["global"]))
    return out


def text_of(kind, value):
    if kind != "float":
        return str(int(value))
    s = f"{float(value):.4f}".rstrip("0")
    return s + "0" if s.endswith(".") else s


def own_eq(changes):
    """True when the sound sets the EQ for its colour (more than the low shelf)."""
    return any(k.startswith("resq") and changes[k] != SUBSONIC.get(k) for k in changes)


def eq_gain(changes, gain):
    """The sound with the EQ's flat gain at `gain` dB and its low shelf cut."""
    out = {k: v for k, v in changes.items() if k != LEVEL_AT_EQ}
    gain = max(-EQ_GAIN_DB / 2, min(EQ_GAIN_DB / 2, gain))
    knob = 50.0 + 100.0 * gain / EQ_GAIN_DB
    out.update(SUBSONIC, resqHighF=EQ_SHELF_LOWEST, resqHighA=round(knob / FX_KNOB_STEP) * FX_KNOB_STEP)
    return out


def leveled(name, changes, levels):
    """The preset's trim in dB (measured by the balancing script) applied: a
    saturating sound takes it all at the EQ; any other scales its mixer levels
    as far as the loudest source stays within 1, and what that leaves of a
    raise goes to the EQ, unless the sound sets the EQ itself."""
    trim = levels.get(name, 0.0)
    if name in KEEP_LEVEL:
        return changes
    if changes.get(LEVEL_AT_EQ) or changes.get("distOn") or changes.get("analogOn"):
        if own_eq(changes):
            sys.exit(f"{name}: levelled at the EQ, so it cannot set the EQ itself")
        return eq_gain(changes, trim)
    mix = {k: changes.get(k, DEFAULTS[k]) for k in MIX}
    top = max(mix.values())
    if trim == 0.0 or top <= 0.0:
        return changes
    scale = min(10.0 ** (trim / 20.0), 1.0 / top)
    out = dict(changes)
    for k, v in mix.items():
        out[k] = round(v * scale, 4)
    rest = trim - 20.0 * math.log10(scale)
    if rest > 0.05 and not own_eq(changes):
        out = eq_gain(out, rest)
    return out


def document(params, changes):
    changes = dict(changes)
    law = changes.pop(LAW_VX, 0)
    sound = {pid for pid, _, _, is_global in params if not is_global}
    refused = set(changes) - sound
    if refused:
        sys.exit(f"not preset parameters: {sorted(refused)}")
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", f'<PARAMETERS vxEnvLaw="{law}">']
    for pid, kind, default, is_global in params:
        if is_global:
            continue
        value = changes.get(pid, default)
        lines.append(f'  <PARAM id="{pid}" value="{text_of(kind, value)}"/>')
    lines.append("</PARAMETERS>")
    return "".join(line + "\r\n" for line in lines)


def read_levels():
    """Trims in dB by "<Bank>/<name>", one "<trim> <Bank>/<name>" a line."""
    levels = {}
    if LEVELS.exists():
        for line in LEVELS.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                trim, name = line.split(None, 1)
                levels[name.strip()] = float(trim)
    return levels


def main():
    parser = argparse.ArgumentParser(description="Writes the factory presets.")
    parser.add_argument("--table", default=TABLE, help="the parameter table as JSON")
    parser.add_argument("--out", default=OUT, help="the folder of the banks")
    args = parser.parse_args()
    params = read_parameters(args.table)
    DEFAULTS.update({pid: default for pid, _, default, _ in params})
    levels = read_levels()
    for bank, presets in PRESETS.items():
        folder = pathlib.Path(args.out) / bank
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("*.xml"):
            if old.stem not in presets:
                old.unlink()
        for name, changes in presets.items():
            changes = leveled(f"{bank}/{name}", changes, levels)
            (folder / f"{name}.xml").write_bytes(document(params, changes).encode("utf-8"))
        print(f"{bank}: {len(presets)} presets")


if __name__ == "__main__":
    main()

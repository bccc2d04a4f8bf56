#pragma once

// Starting points and pitch conversions shared by the engine tests that measure
// the voice from outside.

#include "SynthPatch.h"

#include <cmath>

namespace rig
{
// A quiet, predictable patch: no vintage behaviour, no modulation, no sound
// sources, filter wide open, instant envelopes holding full level.
inline void neutral (SynthPatch& p)
{
    p.vintageAmount = 0.0;
    p.cutoffCeilingHz = 20000.0;
    p.mixOscA = p.mixOscB = p.mixNoise = 0.0;
    p.oscASaw = p.oscATri = p.oscAPulse = 0;
    p.oscBSaw = p.oscBTri = p.oscBPulse = 0;
    p.oscAPW = p.oscBPW = 0.5;
    p.cutoff = 1.0;
    p.resonance = 0.0;
    p.filtEnvAmt = 0.0;
    p.filtKbdAmount = 0.0;
    p.ampAttack = p.ampDecay = p.ampRelease = 0.0;
    p.ampSustain = 1.0;
    p.filtAttack = p.filtDecay = p.filtRelease = 0.0;
    p.filtSustain = 1.0;
    p.mmFilEnvAmt = p.mmOscBAmt = p.mmLfoAmt = 0.0;
    p.mmToOscAFreq = p.mmToOscAPw = p.mmToOscBFreq = p.mmToOscBPw = p.mmToFilter = 1; // Off
    p.glide = 0.0;
    p.aged = 0;
}

// Frequency of an oscillator pitch in semitones from A4, with the unit's pitch-scale error.
inline double pitchHz (double semitones, double scaleCents)
{
    return 440.0 * std::exp2 ((1.0 + scaleCents / 1200.0) * semitones / 12.0);
}

inline double semitonesOf (double hz, double scaleCents)
{
    return 12.0 * std::log2 (hz / 440.0) / (1.0 + scaleCents / 1200.0);
}

// The filter envelope's sustain level for a knob value, as the modulation and the
// cutoff law read it (single precision).
inline double filterSustainRead (double knob)
{
    const double level = 0.996 * knob - 0.0013;
    return static_cast<double> (static_cast<float> (level < 0.0 ? 0.0 : (level > 1.0 ? 1.0 : level)));
}
} // namespace rig

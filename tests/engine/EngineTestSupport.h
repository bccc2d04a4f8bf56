#pragma once

// What the engine tests share: the rate and unit they run at, seconds in
// samples, the starting patches they build on, the generators a reset leaves
// running, and a filter of a revision set up on its own.

#include "OndrixFilter.h"
#include "VoicePatch.h"
#include "VoiceRig.h"

#include <cmath>
#include <cstdint>

namespace rig
{
constexpr double kRate = 48000.0;
constexpr std::uint32_t kSeed = 12345;

inline int samples (double seconds, double rate = kRate) { return static_cast<int> (std::lround (seconds * rate)); }

// A voice on the neutral patch: silent until a test adds a source.
inline Voice neutralVoice (double rate = kRate, std::uint32_t seed = kSeed)
{
    Voice v (rate, seed);
    neutral (v.patch());
    return v;
}

enum class Wave
{
    saw,
    triangle
};

// The neutral voice with one waveform of oscillator A in the mix at the given
// level: a clean tone whose every component is known.
inline Voice oscAVoice (Wave wave, double level, double rate = kRate, std::uint32_t seed = kSeed)
{
    auto v = neutralVoice (rate, seed);
    auto& p = v.patch();
    (wave == Wave::saw ? p.oscASaw : p.oscATri) = 1;
    p.mixOscA = level;
    return v;
}

// Filter wide open and flat, amplifier at full level from the first sample: the
// part of a patch a test that reads its sources needs, the rest left as it is.
inline void openFilterInstantAmplifier (SynthPatch& p)
{
    p.cutoff = 1.0;
    p.resonance = 0.0;
    p.filtEnvAmt = 0.0;
    p.ampAttack = 0.0;
    p.ampSustain = 1.0;
}

// Every source of the voice's memory kept busy, for the tests that compare a
// cleared or reset voice with a fresh one: a pulse and a triangle through a
// resonant filter, oscillator B and the LFO modulating pitch and cutoff, the
// aged amplifier's smoother.
inline void busyMemory (SynthPatch& p)
{
    p.oscAPulse = 1;
    p.oscBTri = 1;
    p.mixOscB = 0.6;
    p.resonance = 0.55;
    p.mmLfoAmt = 0.5;
    p.mmLfoRoute = 1;
    p.mmToFilter = 2;
    p.mmOscBAmt = 0.05;
    p.mmOscBRoute = 1;
    p.mmToOscAFreq = 2;
    p.aged = 1;
}

// Hands the state that runs on across a reset by design (the noise generator,
// pitch drift, the filters' dither, the warm-up clock) from one synth to another,
// so that a reset one and a fresh one can be compared sample for sample.
inline void handOverGenerators (const OndrixSynth& from, OndrixSynth& to)
{
    to.noise.state = from.noise.state;
    to.voice.driftState = from.voice.driftState;
    to.voice.warmupSeconds = from.voice.warmupSeconds;
    to.voice.activeFilter.noiseState = from.voice.activeFilter.noiseState;
    to.voice.spareFilter.noiseState = from.voice.spareFilter.noiseState;
}

// The filter revisions ("rq" and "eco" flags).
enum class Revision
{
    standard,
    rq,
    eco
};

inline const char* nameOf (Revision r) { return r == Revision::standard ? "standard" : (r == Revision::rq ? "rq" : "eco"); }

// A filter set up the way the voice does it: flags, factor by the rule, prepare.
inline OndrixFilter makeFilter (Revision revision, double hostRate)
{
    OndrixFilter f;
    f.rq = revision == Revision::rq ? 1 : 0;
    f.eco = revision == Revision::eco ? 1 : 0;
    f.factor = OndrixFilter::factorFor (f.rq != 0, f.eco != 0, hostRate);
    f.prepare (hostRate * f.factor);
    return f;
}
} // namespace rig

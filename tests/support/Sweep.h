#pragma once

// Randomised sweeps over the engine: a small deterministic generator, random
// patches with every field inside its parameter range, and a bounds check for
// rendered blocks. Failures must be reproducible from a printed seed, so nothing
// here reads the clock or std::random_device.

#include "SynthPatch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

namespace sweep
{
// Host rates and block sizes a sweep draws from: every common rate, and block
// sizes from a single sample to the largest a host hands over, odd ones included.
inline constexpr double kRates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
inline constexpr int kBlockSizes[] { 1, 2, 3, 7, 16, 31, 64, 100, 128, 256, 333, 512, 1024, 2048, 4096, 8192 };

// splitmix64: tiny, statistically sound for test input, and the same on every
// platform (std:: distributions are not).
struct Rng
{
    std::uint64_t state;

    explicit Rng (std::uint64_t seed) : state (seed) {}

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() noexcept { return static_cast<double> (next() >> 11) * 0x1.0p-53; }

    double uniform (double lo, double hi) noexcept { return lo + (hi - lo) * unit(); }

    // Uniform integer in [lo, hi].
    int between (int lo, int hi) noexcept
    {
        return lo + static_cast<int> (next() % static_cast<std::uint64_t> (hi - lo + 1));
    }

    bool chance (double p) noexcept { return unit() < p; }

    template <typename Table>
    auto pick (const Table& table) noexcept -> decltype (table[0])
    {
        return table[static_cast<std::size_t> (between (0, static_cast<int> (std::size (table)) - 1))];
    }
};

// A continuous parameter value in lo..hi as the host stores it (single precision),
// landing exactly on either end now and then: the ends are where laws break.
inline double knob (Rng& rng, double lo = 0.0, double hi = 1.0)
{
    const double u = rng.unit();
    const double x = u < 0.1 ? lo : (u < 0.2 ? hi : rng.uniform (lo, hi));
    return static_cast<double> (static_cast<float> (x));
}

inline std::uint8_t toggle (Rng& rng) { return rng.chance (0.5) ? 1 : 0; }

// Every SynthPatch field at a random value inside its parameter's range, derived
// fields (sync pair, ceiling, octave count) converted as the patch update does.
inline void randomPatch (SynthPatch& p, Rng& rng)
{
    p.oscAFreq = knob (rng, -24.0, 24.0);
    p.oscASaw = toggle (rng);
    p.oscAPulse = toggle (rng);
    p.oscATri = toggle (rng);
    p.oscAPW = knob (rng);
    const int syncMode = rng.between (0, 2); // 0 Sync Wide, 1 Sync, 2 Off
    p.sync = syncMode < 2 ? 1 : 0;
    p.syncWide = syncMode == 0 ? 1 : 0;
    p.oscBFreq = static_cast<double> (rng.between (-24, 24)); // whole semitones
    p.oscBFine = knob (rng, -1.0, 1.0);
    p.oscBTri = toggle (rng);
    p.oscBSaw = toggle (rng);
    p.oscBPulse = toggle (rng);
    p.oscBPW = knob (rng);
    p.oscBLo = toggle (rng);
    p.oscBKbd = toggle (rng);
    p.mixOscA = knob (rng);
    p.mixOscB = knob (rng);
    p.mixNoise = knob (rng);
    p.cutoff = knob (rng);
    p.resonance = knob (rng);
    p.filtEnvAmt = knob (rng);
    p.filtKbdAmount = knob (rng);
    p.filtAttack = knob (rng);
    p.filtDecay = knob (rng);
    p.filtSustain = knob (rng);
    p.filtRelease = knob (rng);
    p.ampAttack = knob (rng);
    p.ampDecay = knob (rng);
    p.ampSustain = knob (rng);
    p.ampRelease = knob (rng);
    p.volume = knob (rng);
    p.glide = knob (rng);
    p.glideAuto = toggle (rng);
    p.arpClockDiv = rng.between (0, 18);
    p.masterTune = knob (rng, -2.0, 2.0);
    p.arpOn = toggle (rng);
    p.arpDirection = rng.between (0, 2);
    p.arpOctaves = 3 - rng.between (0, 2);
    p.lfoFreq = knob (rng);
    p.lfoBpmSync = toggle (rng);
    p.hostBpm = rng.chance (0.3) ? 0.0 : rng.uniform (20.0, 300.0); // 0: no tempo reported yet
    p.lfoTri = toggle (rng);
    p.lfoSaw = toggle (rng);
    p.lfoPulse = toggle (rng);
    p.mmFilEnvAmt = knob (rng);
    p.mmFilEnvRoute = rng.between (0, 1);
    p.mmOscBAmt = knob (rng);
    p.mmOscBRoute = rng.between (0, 1);
    p.mmLfoAmt = knob (rng);
    p.mmLfoRoute = rng.between (0, 1);
    p.mmToOscAFreq = rng.between (0, 3);
    p.mmToOscAPw = rng.between (0, 3);
    p.mmToOscBFreq = rng.between (0, 3);
    p.mmToOscBPw = rng.between (0, 3);
    p.mmToFilter = rng.between (0, 3);
    p.vintageAmount = knob (rng);
    p.cutoffCeilingHz = ond::cutoffCeilingFor (p.vintageAmount);
    p.aged = toggle (rng);
    p.vxEnv = toggle (rng);
    p.rq = toggle (rng);
    p.eco = toggle (rng);
}

// The fields a listener can move while a note plays (knobs and switches), not the
// revision flags, which need the filter crossfade of block processing.
inline void nudgePatch (SynthPatch& p, Rng& rng)
{
    SynthPatch fresh = p;
    randomPatch (fresh, rng);
    fresh.rq = p.rq;
    fresh.eco = p.eco;
    p = fresh;
}

// A patch as one line of text, for failure messages.
inline std::string describe (const SynthPatch& p)
{
    std::ostringstream s;
    s.precision (9);
    s << "oscAFreq " << p.oscAFreq << " A(saw,pulse,tri) " << int (p.oscASaw) << int (p.oscAPulse) << int (p.oscATri)
      << " oscAPW " << p.oscAPW << " sync " << int (p.sync) << int (p.syncWide) << " oscBFreq " << p.oscBFreq
      << " oscBFine " << p.oscBFine << " B(tri,saw,pulse) " << int (p.oscBTri) << int (p.oscBSaw) << int (p.oscBPulse)
      << " oscBPW " << p.oscBPW << " oscBLo " << int (p.oscBLo) << " oscBKbd " << int (p.oscBKbd) << " mix "
      << p.mixOscA << '/' << p.mixOscB << '/' << p.mixNoise << " cutoff " << p.cutoff << " res " << p.resonance
      << " filtEnv " << p.filtEnvAmt << " kbd " << p.filtKbdAmount << " fADSR " << p.filtAttack << '/'
      << p.filtDecay << '/' << p.filtSustain << '/' << p.filtRelease << " aADSR " << p.ampAttack << '/'
      << p.ampDecay << '/' << p.ampSustain << '/' << p.ampRelease << " glide " << p.glide << ' '
      << int (p.glideAuto) << " tune " << p.masterTune << " lfo " << p.lfoFreq << " lfoBpmSync " << int (p.lfoBpmSync)
      << " bpm " << p.hostBpm << " lfo(tri,saw,pulse) " << int (p.lfoTri) << int (p.lfoSaw) << int (p.lfoPulse)
      << " mm(fe,oscB,lfo) " << p.mmFilEnvAmt << '/' << p.mmFilEnvRoute << ' ' << p.mmOscBAmt << '/'
      << p.mmOscBRoute << ' ' << p.mmLfoAmt << '/' << p.mmLfoRoute << " to(AF,APw,BF,BPw,F) " << p.mmToOscAFreq
      << p.mmToOscAPw << p.mmToOscBFreq << p.mmToOscBPw << p.mmToFilter << " vintage " << p.vintageAmount
      << " ceiling " << p.cutoffCeilingHz << " aged " << int (p.aged) << " vx " << int (p.vxEnv) << " rq "
      << int (p.rq) << " eco " << int (p.eco);
    return s.str();
}

// First sample that is not finite or exceeds the bound in magnitude.
struct BoundsViolation
{
    bool found = false;
    std::size_t index = 0;
    double value = 0.0;
};

template <typename Sample>
BoundsViolation checkBounded (const Sample* x, std::size_t n, double bound)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        const double v = static_cast<double> (x[i]);
        if (! std::isfinite (v) || std::fabs (v) > bound)
            return { true, i, v };
    }
    return {};
}

template <typename Signal>
BoundsViolation checkBounded (const Signal& x, double bound)
{
    return checkBounded (x.data(), x.size(), bound);
}
} // namespace sweep

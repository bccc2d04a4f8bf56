// The cutoff's warm-up and age drift, read from the filter's self-oscillation:
// with vintage V the cutoff moves by V (warm-up shift x e^(-T / 420 s) + age
// shift) octaves, T the seconds the voice has sounded since activation. Compared
// against the same unit at vintage 0, which has no drift.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace
{
using rig::kRate;
using rig::kSeed;
using rig::samples;

// Self-oscillation frequency of the filter alone (every source silent) at a
// vintage amount, after the setup has had its say on the prepared voice.
double selfOscillationHz (double vintage, const std::function<void (rig::Voice&)>& setup = {})
{
    auto v = rig::neutralVoice();
    auto& p = v.patch();
    p.cutoff = 0.35;
    p.resonance = 1.0;
    p.vintageAmount = vintage;
    if (setup)
        setup (v);
    v.noteOn (36);
    const auto x = v.render (samples (0.3));
    return measure::zeroCrossingFrequency (x, kRate, static_cast<std::size_t> (samples (0.15)));
}
} // namespace

// At the start (T under 0.3 s) the unit's drawn shifts move the cutoff by V times
// their sum, for V of 1 and 0.5; vintage 0 has none.
TEST (CutoffDrift, VintageMovesTheCutoffByTheDrawnShifts)
{
    const rig::Voice unit (kRate, kSeed);
    const double warm = unit.synth->voice.cutoffWarmupOct, age = unit.synth->voice.cutoffAgeOct;
    ASSERT_LT (warm + age, -0.1); // a shift the measurement can see
    const double none = selfOscillationHz (0.0);
    for (const double vintage : { 1.0, 0.5 })
        EXPECT_NEAR (std::log2 (selfOscillationHz (vintage) / none), vintage * (warm + age), 0.001) << "vintage " << vintage;
}

// The warm-up shift fades with a 420 s time constant of sounding time while the
// age shift stays. Read with the warm-up clock set forward and a warm-up shift
// large enough to see each point of the curve clearly.
TEST (CutoffDrift, WarmUpShiftFadesWithFourHundredTwentySeconds)
{
    constexpr double kWarm = -0.5, kAge = -0.25;
    const double none = selfOscillationHz (0.0);
    for (const double seconds : { 0.0, 210.0, 420.0, 1260.0 })
    {
        const double hz = selfOscillationHz (1.0, [seconds] (rig::Voice& v) {
            v.voice().cutoffWarmupOct = kWarm;
            v.voice().cutoffAgeOct = kAge;
            v.voice().warmupSeconds = seconds;
        });
        EXPECT_NEAR (std::log2 (hz / none), kWarm * std::exp (-seconds / 420.0) + kAge, 0.002) << seconds << " s";
    }
}

// The clock behind it counts sounding time only: 0.3 s of sound advance it by 0.3 s.
TEST (CutoffDrift, ClockCountsSoundingSeconds)
{
    auto v = rig::neutralVoice();
    v.patch().vintageAmount = 1.0;
    v.render (samples (0.5)); // silent: no warm-up
    EXPECT_EQ (v.voice().warmupSeconds, 0.0);
    v.noteOn (60);
    v.render (samples (0.3));
    EXPECT_NEAR (v.voice().warmupSeconds, 0.3, 1e-9);
}

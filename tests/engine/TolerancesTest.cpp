// Component tolerances, warm-up and pitch drift: the per-instance draws, how the
// filters receive them, and what warm-up and drift do to the rendered voice.

#include "EngineTestSupport.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Every drawn value of a voice, in draw order, for whole-set comparisons.
std::vector<double> allDraws (const OndrixVoice& v)
{
    std::vector<double> d { v.warmupRise, v.cutoffWarmupOct, v.cutoffAgeOct };
    d.insert (d.end(), v.filterTolerances.begin(), v.filterTolerances.end());
    d.insert (d.end(), v.envTimeTol.begin(), v.envTimeTol.end());
    d.insert (d.end(), v.pwOffset.begin(), v.pwOffset.end());
    d.insert (d.end(), v.pitchScaleCents.begin(), v.pitchScaleCents.end());
    d.insert (d.end(), v.mixLevelTol.begin(), v.mixLevelTol.end());
    d.push_back (v.vcaGainTol);
    return d;
}

// Thermal ratio q of the warm-up model after t seconds of sound.
double warmupRatio (double rise, double seconds)
{
    return (rise + 298.15) / (rise * (1.0 - std::exp (-seconds / 120.0)) + 298.15);
}
} // namespace

//==============================================================================
namespace
{
class ToleranceReference : public ::testing::TestWithParam<std::uint32_t>
{
};
} // namespace

// Seed 0 is not a valid generator state: it must behave exactly like seed 1.
INSTANTIATE_TEST_SUITE_P (Tolerance, ToleranceReference, ::testing::Values (1u, 0u),
    [] (const auto& caseInfo) { return "Seed" + std::to_string (caseInfo.param); });

TEST_P (ToleranceReference, DrawsMatchTheReferenceUnit)
{
    rig::Voice v (48000.0, GetParam());
    const OndrixVoice& voice = v.voice();

    struct Case
    {
        const char* name;
        double actual;
        double expected;
    };
    const Case cases[] {
        { "warmupRise", voice.warmupRise, 13.532016015710543 },
        { "cutoffWarmupOct", voice.cutoffWarmupOct, -0.03935931757092476 },
        { "cutoffAgeOct", voice.cutoffAgeOct, -0.2749328349277377 },
        { "stage 1 cutoff factor", voice.filterTolerances[0], 1.0046208071722844 },
        { "feedback factor", voice.filterTolerances[12], 1.0124788531661033 },
        { "cutoff factor", voice.filterTolerances[13], 1.0037846768274903 },
        { "amp attack time factor", voice.envTimeTol[0], 1.0511563446914307 },
        { "pulse-width offset A", voice.pwOffset[0], 0.006119181141257286 },
        { "pitch scale error A", voice.pitchScaleCents[0], -0.17419768273830413 },
        { "vcaGainTol", voice.vcaGainTol, 1.0197356500606913 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 1e-15) << c.name;
    EXPECT_EQ (voice.toleranceSeed, 1u);
}

TEST (Tolerances, SameSeedDrawsTheSameUnitEveryTime)
{
    rig::Voice a (48000.0, 0x5eed1234u);
    rig::Voice b (96000.0, 0x5eed1234u);
    const auto first = allDraws (a.voice());
    EXPECT_EQ (allDraws (b.voice()), first);

    // Re-activation after playing, at another rate: the same unit, the warm-up clock back at 0.
    a.noteOn (60);
    a.render (4800);
    ASSERT_GT (a.voice().warmupSeconds, 0.0);
    a.prepare (44100.0);
    EXPECT_EQ (allDraws (a.voice()), first);
    EXPECT_EQ (a.voice().warmupSeconds, 0.0);
    EXPECT_EQ (a.voice().warmupRate, 44100.0);
}

TEST (Tolerances, DifferentSeedsChangeEveryDraw)
{
    const std::uint32_t pairs[][2] { { 1u, 2u }, { 12345u, 12346u }, { 0x80000000u, 0x7fffffffu } };
    for (const auto& pair : pairs)
    {
        rig::Voice a (48000.0, pair[0]);
        rig::Voice b (48000.0, pair[1]);
        const auto da = allDraws (a.voice());
        const auto db = allDraws (b.voice());
        ASSERT_EQ (da.size(), db.size());
        for (std::size_t i = 0; i < da.size(); ++i)
            EXPECT_NE (da[i], db[i]) << "value " << i << " for seeds " << pair[0] << ", " << pair[1];
    }
}

// Over many units each value stays inside its spread and uses most of it, which
// catches a wrong scale or a variate drawn from the wrong distribution.
TEST (Tolerances, SpreadsOverManyUnits)
{
    struct Spread
    {
        const char* name;
        std::function<double (const OndrixVoice&)> get;
        double lo, hi;
    };
    const auto at = [] (auto member, std::size_t i) {
        return [member, i] (const OndrixVoice& v) { return (v.*member)[i]; };
    };
    std::vector<Spread> spreads {
        { "warmupRise", [] (const OndrixVoice& v) { return v.warmupRise; }, 11.475, 15.525 },
        { "cutoffWarmupOct", [] (const OndrixVoice& v) { return v.cutoffWarmupOct; }, -0.06, 0.0 },
        { "cutoffAgeOct", [] (const OndrixVoice& v) { return v.cutoffAgeOct; }, -0.3486, -0.2324 },
        { "feedback factor", at (&OndrixVoice::filterTolerances, 12), 0.98, 1.02 },
        { "cutoff factor", at (&OndrixVoice::filterTolerances, 13), 0.97, 1.03 },
        { "vcaGainTol", [] (const OndrixVoice& v) { return v.vcaGainTol; }, std::pow (10.0, -0.3 / 20.0), std::pow (10.0, 0.3 / 20.0) },
    };
    for (std::size_t s = 0; s < 4; ++s)
    {
        spreads.push_back ({ "stage cutoff factor", at (&OndrixVoice::filterTolerances, s), 0.975 * 0.98, 1.025 * 1.02 });
        spreads.push_back ({ "stage gain factor", at (&OndrixVoice::filterTolerances, 4 + s), 0.95, 1.05 });
        spreads.push_back ({ "stage offset", at (&OndrixVoice::filterTolerances, 8 + s), -0.008, 0.008 });
    }
    for (std::size_t k = 0; k < 6; ++k)
        spreads.push_back ({ "envelope time factor", at (&OndrixVoice::envTimeTol, k), 0.9 * 0.97, 1.1 * 1.03 });
    for (std::size_t k = 0; k < 2; ++k)
    {
        spreads.push_back ({ "pulse-width offset", at (&OndrixVoice::pwOffset, k), -0.015, 0.015 });
        spreads.push_back ({ "pitch scale cents", at (&OndrixVoice::pitchScaleCents, k), -0.35, 0.35 });
    }
    for (std::size_t k = 0; k < 3; ++k)
        spreads.push_back ({ "mix level factor", at (&OndrixVoice::mixLevelTol, k), std::pow (10.0, -0.1 / 20.0), std::pow (10.0, 0.1 / 20.0) });

    std::vector<double> lowest (spreads.size(), 1e9), highest (spreads.size(), -1e9);
    auto synth = std::make_unique<OndrixSynth>();
    OndrixVoice& voice = synth->voice;
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
    {
        voice.drawThermal (seed * 2654435761u);
        voice.applyTolerances();
        for (std::size_t i = 0; i < spreads.size(); ++i)
        {
            const double x = spreads[i].get (voice);
            lowest[i] = std::min (lowest[i], x);
            highest[i] = std::max (highest[i], x);
        }
    }
    for (std::size_t i = 0; i < spreads.size(); ++i)
    {
        const auto& s = spreads[i];
        const double width = s.hi - s.lo;
        SCOPED_TRACE (std::string (s.name) + " #" + std::to_string (i));
        EXPECT_GE (lowest[i], s.lo);
        EXPECT_LE (highest[i], s.hi);
        // Most of the range is reached: within 30 % of each end.
        EXPECT_LT (lowest[i], s.lo + 0.3 * width);
        EXPECT_GT (highest[i], s.hi - 0.3 * width);
    }
}

TEST (Tolerances, FiltersCarryTheDrawnComponentValues)
{
    rig::Voice v (48000.0, 777u);
    const OndrixVoice& voice = v.voice();
    const auto& t = voice.filterTolerances;

    // A spare filter loaded later gets the same values as the two loaded at activation.
    OndrixFilter loaded;
    voice.loadFilterTolerances (loaded);

    for (const OndrixFilter* f : { &voice.activeFilter, &voice.spareFilter, static_cast<const OndrixFilter*> (&loaded) })
    {
        EXPECT_EQ (f->resScale, t[12]);
        EXPECT_EQ (f->cutoffScale, t[13]);
        for (std::size_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE ("stage " + std::to_string (i + 1));
            EXPECT_EQ (f->stageScale[i], t[i]);
            const double bias = t[8 + i] + 0.02;
            EXPECT_DOUBLE_EQ (f->bias[i], bias);
            EXPECT_DOUBLE_EQ (f->biasOut[i], bias / std::pow (std::pow (bias, 4.0) + 1.0, 0.25));
            EXPECT_DOUBLE_EQ (f->gainIn[i], 1.0 / (0.47781 * t[4 + i]));
            EXPECT_DOUBLE_EQ (f->gainOut[i], 0.47781 * t[4 + i]);
        }
    }
    // The values differ from nominal, so the loads above were not vacuous.
    EXPECT_NE (voice.activeFilter.resScale, 1.0);
    EXPECT_NE (voice.activeFilter.gainOut[0], 0.47781);
}

//==============================================================================
TEST (ToleranceWarmUp, ColdUnitDrivesTheAmplifierHarderAtFirst)
{
    rig::Voice v (48000.0, 1u);
    v.patch().vintageAmount = 1.0;
    v.noteOn (60);
    v.render (1);
    const double rise = v.voice().warmupRise;
    EXPECT_NEAR (v.voice().vcaDrive, 0.2 * warmupRatio (rise, 1.0 / 48000.0), 1e-12);

    // The nominal unit (13.5 degrees) starts at q = 311.65 / 298.15, about 4.5 % up.
    rig::Voice nominal (48000.0, 1u);
    nominal.voice().warmupRise = 13.5;
    nominal.noteOn (60);
    nominal.render (1);
    EXPECT_NEAR (nominal.voice().vcaDrive, 0.2 * 311.65 / 298.15, 1e-8);
    EXPECT_NEAR (nominal.voice().vcaDrive / 0.2, 1.0453, 0.0001);

    // Ten minutes of sound later the unit is within 0.0003 of warm.
    nominal.voice().warmupSeconds = 600.0 - 1.0 / 48000.0;
    nominal.render (1);
    EXPECT_NEAR (nominal.voice().warmupSeconds, 600.0, 1e-9);
    const double q = nominal.voice().vcaDrive / 0.2;
    EXPECT_GT (q, 1.0);
    EXPECT_LT (q, 1.0003);
}

TEST (ToleranceWarmUp, ClockRunsOnlyWhileTheVoiceSounds)
{
    rig::Voice v (44100.0, 9u);
    v.render (4410); // silence before any note
    EXPECT_EQ (v.voice().warmupSeconds, 0.0);

    v.patch().ampRelease = 0.0;
    v.noteOn (57);
    v.render (44100, 100);
    EXPECT_NEAR (v.voice().warmupSeconds, 1.0, 1e-12);

    v.noteOff();
    v.render (44100, 100); // the release ends and the voice falls silent
    ASSERT_FALSE (v.voice().isSounding());
    const double sounded = v.voice().warmupSeconds;
    EXPECT_LT (sounded, 1.2); // an 11 ms release, then the amplifier smoother and the peak follower die away
    v.render (44100);
    EXPECT_EQ (v.voice().warmupSeconds, sounded);
}

TEST (ToleranceWarmUp, NoVintageMeansNominalDriveAtAnyTime)
{
    rig::Voice v (48000.0, 3u);
    v.patch().vintageAmount = 0.0;
    v.noteOn (60);
    v.render (1);
    EXPECT_EQ (v.voice().vcaDrive, 0.2);
    v.voice().warmupSeconds = 30.0;
    v.render (480);
    EXPECT_EQ (v.voice().vcaDrive, 0.2);
}

// The cold unit's amplifier is louder by q: compare a fresh voice with a warmed
// twin on the same note. Eco at its top cutoff holds the filter at its ceiling,
// so the cold unit's cutoff offset cannot change the level; a quiet triangle
// keeps the output stage linear.
TEST (ToleranceWarmUp, ColdUnitPlaysLouderByTheThermalRatio)
{
    const auto play = [] (double warmedSeconds) {
        rig::Voice v (48000.0, 21u);
        auto& p = v.patch();
        p.eco = 1;
        p.oscASaw = 0;
        p.oscATri = 1;
        p.mixOscA = 0.2;
        p.mixOscB = 0.0;
        rig::openFilterInstantAmplifier (p);
        p.vintageAmount = 1.0;
        v.prepare (48000.0);
        v.voice().warmupSeconds = warmedSeconds;
        v.noteOn (45);
        const auto out = v.render (24000, 64);
        return std::make_pair (measure::rms (out, 12000), v.voice().warmupRise);
    };
    const auto [cold, rise] = play (0.0);
    const auto [warm, unused] = play (1e6);
    (void)unused;
    // The level is measured over 0.25..0.5 s: q hardly moves in that time.
    EXPECT_NEAR (cold / warm, warmupRatio (rise, 0.375), 0.0005);
}

//==============================================================================
// Pitch drift, read from the oscillators' phase increments: the frequency each
// oscillator was actually given, sampled every 64 samples over a long render.
namespace
{
struct DriftTrace
{
    std::vector<double> centsA, centsB;
};

DriftTrace traceDrift (double vintage, double seconds)
{
    constexpr double rate = 22050.0; // eco at a low rate keeps a long render cheap
    rig::Voice v (rate, 5u, 64);
    auto& p = v.patch();
    p.eco = 1;
    p.vintageAmount = vintage;
    p.ampSustain = 1.0;
    v.prepare (rate);
    v.noteOn (69); // pitch 0: the pitch scale tolerance has no effect

    DriftTrace t;
    const double nominal = 440.0 / rate;
    const int blocks = static_cast<int> (seconds * rate / 64.0);
    for (int b = 0; b < blocks; ++b)
    {
        v.render (64);
        t.centsA.push_back (1200.0 * std::log2 (v.voice().oscA.phaseInc / nominal));
        t.centsB.push_back (1200.0 * std::log2 (v.voice().oscB.phaseInc / nominal));
    }
    return t;
}

double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0.0, mb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double> (a.size());
    mb /= static_cast<double> (b.size());
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt (saa * sbb);
}
} // namespace

TEST (TolerancePitchDrift, FlattensBothOscillatorsByAboutTwoCentsRms)
{
    // 60 s hold about 150 correlation times of the 0.4 Hz wander per oscillator;
    // pooling both oscillators puts the RMS estimate within about 5 %.
    const auto t = traceDrift (1.0, 60.0);
    for (const auto* cents : { &t.centsA, &t.centsB })
    {
        // Only ever flat.
        EXPECT_LE (*std::max_element (cents->begin(), cents->end()), 1e-9);
        // A slow wander, not sample-to-sample jitter: neighbours 2.9 ms apart agree.
        const std::vector<double> head (cents->begin(), cents->end() - 1), tail (cents->begin() + 1, cents->end());
        EXPECT_GT (correlation (head, tail), 0.9);
    }
    const double pooled = std::sqrt (0.5 * (std::pow (measure::rms (t.centsA), 2.0) + std::pow (measure::rms (t.centsB), 2.0)));
    EXPECT_NEAR (pooled, 2.0, 0.25);
    // Each oscillator wanders on its own.
    EXPECT_LT (std::abs (correlation (t.centsA, t.centsB)), 0.2);
}

TEST (TolerancePitchDrift, ScalesWithVintageAndStopsAtZero)
{
    const auto full = traceDrift (1.0, 2.0);
    const auto half = traceDrift (0.5, 2.0);
    const auto none = traceDrift (0.0, 2.0);
    // The same generator sequence at half the depth.
    EXPECT_NEAR (measure::rms (half.centsA) / measure::rms (full.centsA), 0.5, 1e-6);
    EXPECT_NEAR (measure::rms (half.centsB) / measure::rms (full.centsB), 0.5, 1e-6);
    EXPECT_LT (measure::peak (none.centsA), 1e-9);
    EXPECT_LT (measure::peak (none.centsB), 1e-9);
}

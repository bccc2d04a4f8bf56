// The distortion and analog effects measured at the rate the chain runs them
// (twice a 48 kHz host rate), in blocks of 128 frames (64 host frames).

#include "AnalogEffect.h"
#include "DistortionEffect.h"
#include "EffectTestSupport.h"
#include "EffectsChain.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 96000.0;
constexpr int kBlock = 128;
constexpr int kFadeFrames = 2400; // 25 ms at 96 kHz

std::vector<float> sine (double freq, double amplitude, std::size_t n) { return fxtest::monoSine (freq, amplitude, n, kRate); }

std::unique_ptr<DistortionEffect> distortion()
{
    auto e = std::make_unique<DistortionEffect>();
    e->oversampling = 2.0;
    e->setEnabled (true);
    e->prepare (kRate, 2 * 256);
    return e;
}

std::unique_ptr<AnalogEffect> analog()
{
    auto e = std::make_unique<AnalogEffect>();
    e->setEnabled (true);
    e->prepare (kRate, 2 * 256);
    return e;
}

// The same mono signal on both sides, in blocks; perBlock(frame) runs before each.
std::vector<float> run (IEffect& e, const std::vector<float>& in, const std::function<void (std::size_t)>& perBlock = {})
{
    std::vector<float> l = in, r = in;
    for (std::size_t pos = 0; pos < in.size(); pos += kBlock)
    {
        const int n = static_cast<int> (std::min<std::size_t> (kBlock, in.size() - pos));
        if (perBlock)
            perBlock (pos);
        e.process (l.data() + pos, r.data() + pos, n);
    }
    return l;
}

double stageRms (int machine, double drive, const std::vector<float>& in, std::size_t from)
{
    const auto stage = fxtest::builtStage (machine, drive, kRate);
    std::vector<float> out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = stage->process (in[i], 0);
    return measure::rms (out, from);
}

double largestStep (const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double step = 0.0;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (static_cast<double> (y[i]) - y[i - 1]));
    return step;
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b, std::size_t from)
{
    double d = 0.0;
    for (std::size_t i = from; i < a.size(); ++i)
        d = std::max (d, std::abs (static_cast<double> (a[i]) - b[i]));
    return d;
}
} // namespace

// Each type's level on top of its machine: the machine's own level times the
// type's trim (and the LoFi correction across drive). The hard clipper is
// compensated to a sine's loudness before its trim.
TEST (DistortionEffect, LevelOfEveryTypeAndDriveFollowsItsTrim)
{
    const auto in = sine (1000.0, 1.0, 48000);
    constexpr std::size_t from = 24000;
    const std::array<int, 6> machineOfType { -1, zarn::vintagize, zarn::overdrive, zarn::fire, zarn::distort, zarn::sputter };
    const std::array<double, 6> trimDb { -4.64, -3.9, -4.59, -4.38, -4.66, -5.89 };
    const std::array<double, 5> loFiDb { 4.84, 1.2, -0.05, -0.3, -0.73 };

    for (int type = 0; type < 6; ++type)
        for (const double drive : { 0.0, 0.3, 0.5, 0.875, 1.0 })
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " drive " + std::to_string (drive));
            auto e = distortion();
            e->setParams (type, drive, 1.0, 0.0, 0.0); // tone fully open, no hold, 16-bit
            const double out = measure::toDb (measure::rms (run (*e, in), from));

            double want = trimDb[static_cast<std::size_t> (type)];
            if (type == 0)
                want += measure::toDb (0.7071067811865476);
            else
                want += measure::toDb (stageRms (machineOfType[static_cast<std::size_t> (type)], drive, in, from));
            if (type == 5)
            {
                const double d4 = 4.0 * drive;
                const int j = std::min (static_cast<int> (d4), 3);
                want += loFiDb[static_cast<std::size_t> (j)] + (loFiDb[static_cast<std::size_t> (j) + 1] - loFiDb[static_cast<std::size_t> (j)]) * (d4 - j);
            }
            EXPECT_NEAR (out, want, type == 0 ? 0.1 : 0.02);
        }
}

// Each mode's level on top of its machine: trim plus the drive correction,
// interpolated between the quarter points; drive outside 0..1 is held at the ends.
TEST (AnalogEffect, LevelOfEveryModeAndDriveFollowsTrimAndCorrection)
{
    const auto in = sine (1000.0, 0.8, 48000);
    constexpr std::size_t from = 24000;
    const std::array<int, 4> machineOfMode { zarn::sweeten, zarn::edge, zarn::warm, zarn::thicken };
    const std::array<double, 4> trimDb { -0.8, -1.74, -1.54, -3.26 };
    const std::array<std::array<double, 5>, 4> corrDb { { { 0, 0, 0, 0, 0 },
        { 1.73, 0.16, -0.01, -3.26, -4.7 },
        { 0, 0, 0, 0, 0 },
        { 1.59, 0.84, -0.02, -0.86, -1.53 } } };
    for (int mode = 0; mode < 4; ++mode)
        for (const double drive : { -0.5, 0.0, 0.1, 0.25, 0.6, 1.0, 1.7 })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " drive " + std::to_string (drive));
            auto e = analog();
            e->setParams (mode, drive);
            const double out = measure::toDb (measure::rms (run (*e, in), from));

            const double d = std::clamp (drive, 0.0, 1.0);
            const double d4 = 4.0 * d;
            const int j = std::min (static_cast<int> (d4), 3);
            const auto& c = corrDb[static_cast<std::size_t> (mode)];
            const double corr = c[static_cast<std::size_t> (j)] * (1.0 - (d4 - j)) + c[static_cast<std::size_t> (j) + 1] * (d4 - j);
            const double want = trimDb[static_cast<std::size_t> (mode)] + corr
                                + measure::toDb (stageRms (machineOfMode[static_cast<std::size_t> (mode)], d, in, from));
            EXPECT_NEAR (out, want, 0.02);
        }
}

namespace
{
// One switch of settings while a sine plays, against two effects that never
// switch: one on the old settings, one on the new from the start.
struct Switch
{
    std::string name;
    std::function<std::unique_ptr<IEffect>()> make;
    std::function<void (IEffect&)> oldSettings, newSettings;
};

bool settling (IEffect& e)
{
    if (auto* d = dynamic_cast<DistortionEffect*> (&e))
        return d->isSettling();
    return static_cast<AnalogEffect&> (e).isSettling();
}

bool fading (IEffect& e)
{
    if (auto* d = dynamic_cast<DistortionEffect*> (&e))
        return d->bankState().isFading();
    return static_cast<AnalogEffect&> (e).bankState().isFading();
}

std::vector<Switch> typeSwitches()
{
    auto dist = [] { return std::unique_ptr<IEffect> (distortion()); };
    auto ana = [] { return std::unique_ptr<IEffect> (analog()); };
    auto d = [] (int type, double drive) {
        return [=] (IEffect& e) { static_cast<DistortionEffect&> (e).setParams (type, drive, 0.8, 0.0, 0.0); };
    };
    auto a = [] (int mode, double drive) {
        return [=] (IEffect& e) { static_cast<AnalogEffect&> (e).setParams (mode, drive); };
    };
    return {
        { "Vintage to Wavefolder", dist, d (1, 0.6), d (3, 0.6) },
        { "Hard Clip to Overdrive", dist, d (0, 0.4), d (4, 0.8) },
        { "Overdrive to Hard Clip", dist, d (4, 0.8), d (0, 0.4) },
        { "Sweet to Thick", ana, a (0, 0.5), a (3, 0.9) },
        { "Breakup to Warm", ana, a (1, 1.0), a (2, 0.2) },
    };
}
} // namespace

// A change of type or mode fades from the old sound to the new one over 25 ms,
// starting within a few blocks (the new bank is built first), with no step
// larger than the two sounds make on their own, and ends on the new sound.
TEST (SaturationEffects, TypeChangeCrossfadesOver25msWithoutAJump)
{
    const auto in = sine (220.0, 0.5, 48000);
    constexpr std::size_t at = 9600; // 0.1 s, a block boundary
    for (const auto& sw : typeSwitches())
    {
        SCOPED_TRACE (sw.name);
        auto oldRef = sw.make();
        sw.oldSettings (*oldRef);
        const auto yOld = run (*oldRef, in);
        auto newRef = sw.make();
        sw.newSettings (*newRef);
        const auto yNew = run (*newRef, in);

        auto e = sw.make();
        sw.oldSettings (*e);
        int fadeBlocks = 0;
        std::vector<float> l = in, r = in;
        for (std::size_t pos = 0; pos < in.size(); pos += kBlock)
        {
            if (pos == at)
                sw.newSettings (*e);
            e->process (l.data() + pos, r.data() + pos, kBlock);
            fadeBlocks += fading (*e) ? 1 : 0;
        }

        for (std::size_t i = 0; i < at; ++i)
            ASSERT_EQ (l[i], yOld[i]) << "frame " << i;
        std::size_t start = at;
        while (start < l.size() && l[start] == yOld[start])
            ++start;
        EXPECT_LT (start - at, 5u * kBlock) << "the new bank's build took too long";
        EXPECT_NEAR (fadeBlocks * kBlock, kFadeFrames, kBlock);

        const double ownSteps = std::max (largestStep (yOld, 4800, yOld.size()), largestStep (yNew, 4800, yNew.size()));
        EXPECT_LE (largestStep (l, at, l.size()), 1.05 * ownSteps);
        // 0.15 s after the fade the new sound is all there is.
        EXPECT_LT (largestDifference (l, yNew, start + kFadeFrames + 14400), 1e-3);
    }
}

// The first settings after prepare are the effect's starting point: no crossfade
// from the defaults prepare leaves, whatever the type or mode.
TEST (SaturationEffects, FirstSettingsAfterPrepareNeverCrossfade)
{
    const auto in = sine (330.0, 0.3, 9600);
    for (int type = 1; type < 6; ++type)
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        auto fresh = distortion();
        fresh->setParams (type, 0.7, 0.6, 0.0, 0.0);
        EXPECT_FALSE (fresh->isSettling());
        const auto y = run (*fresh, in);

        // The same settings long in place, then every audio state cleared.
        auto settled = distortion();
        settled->setParams (type, 0.7, 0.6, 0.0, 0.0);
        run (*settled, in);
        settled->reset();
        EXPECT_EQ (run (*settled, in), y);
    }
    for (int mode = 1; mode < 4; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto fresh = analog();
        fresh->setParams (mode, 0.3);
        EXPECT_FALSE (fresh->isSettling());
        const auto y = run (*fresh, in);
        auto settled = analog();
        settled->setParams (mode, 0.3);
        run (*settled, in);
        settled->reset();
        EXPECT_EQ (run (*settled, in), y);
    }
}

// A drive change during a type crossfade: the crossfade runs on untouched and the
// sound then reaches the new drive on the new type. Nothing jumps on the way.
TEST (SaturationEffects, DriveChangeDuringACrossfadeEndsOnTheLastSettings)
{
    const auto in = sine (220.0, 0.5, 57600);
    struct Case
    {
        std::string name;
        std::function<std::unique_ptr<IEffect>()> make;
        std::function<void (IEffect&, int, double)> set;
        int from, to;
    };
    const std::vector<Case> cases {
        { "distortion", [] { return std::unique_ptr<IEffect> (distortion()); },
            [] (IEffect& e, int t, double d) { static_cast<DistortionEffect&> (e).setParams (t, d, 0.8, 0.0, 0.0); }, 1, 3 },
        { "analog", [] { return std::unique_ptr<IEffect> (analog()); },
            [] (IEffect& e, int t, double d) { static_cast<AnalogEffect&> (e).setParams (t, d); }, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> refs;
        for (const auto& [t, d] : { std::pair { c.from, 0.3 }, std::pair { c.to, 0.3 }, std::pair { c.to, 0.95 } })
        {
            auto ref = c.make();
            c.set (*ref, t, d);
            refs.push_back (run (*ref, in));
        }
        auto e = c.make();
        c.set (*e, c.from, 0.3);
        bool changedDuringFade = false;
        const auto y = run (*e, in, [&] (std::size_t pos) {
            if (pos == 9600)
                c.set (*e, c.to, 0.3);
            if (! changedDuringFade && fading (*e) && pos > 9600 + 8 * kBlock)
            {
                c.set (*e, c.to, 0.95);
                changedDuringFade = true;
            }
        });
        ASSERT_TRUE (changedDuringFade);
        EXPECT_FALSE (settling (*e));

        double ownSteps = 0.0;
        for (const auto& ref : refs)
            ownSteps = std::max (ownSteps, largestStep (ref, 4800, ref.size()));
        EXPECT_LE (largestStep (y, 9600, y.size()), 1.05 * ownSteps);
        EXPECT_LT (largestDifference (y, refs[2], y.size() - 9600), 1e-3);
    }
}

// Any sequence of type and drive changes, a new one in most blocks: once they
// stop, the sound is that of the last settings, and it never jumped.
TEST (SaturationEffects, AnySequenceOfChangesEndsOnTheLastSettings)
{
    const auto in = sine (180.0, 0.6, 96000);
    for (const std::uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        auto dist = distortion();
        auto ana = analog();
        int lastType = 0, lastMode = 0;
        double lastDist = 0.5, lastAna = 0.5;
        dist->setParams (lastType, lastDist, 0.7, 0.0, 0.0);
        ana->setParams (lastMode, lastAna);
        auto changes = [&] (std::size_t pos) {
            if (pos >= 48000)
                return; // the second half holds the last settings
            if (unit (rng) < 0.8)
                lastDist = unit (rng);
            if (unit (rng) < 0.1)
                lastType = static_cast<int> (unit (rng) * 6.0);
            if (unit (rng) < 0.8)
                lastAna = unit (rng);
            if (unit (rng) < 0.1)
                lastMode = static_cast<int> (unit (rng) * 4.0);
            dist->setParams (lastType, lastDist, 0.7, 0.0, 0.0);
            ana->setParams (lastMode, lastAna);
        };
        const auto yDist = run (*dist, in, changes);
        rng.seed (seed);
        lastType = lastMode = 0;
        lastDist = lastAna = 0.5;
        const auto yAna = run (*ana, in, changes);

        auto distRef = distortion();
        distRef->setParams (lastType, lastDist, 0.7, 0.0, 0.0);
        auto anaRef = analog();
        anaRef->setParams (lastMode, lastAna);
        EXPECT_LT (largestDifference (yDist, run (*distRef, in), 86400), 1e-3);
        EXPECT_LT (largestDifference (yAna, run (*anaRef, in), 86400), 1e-3);
    }
}

// A drive sweep automated every 64-frame block follows the sweep: the drive
// heard is never more than a few dozen milliseconds behind, and a whole curve.
TEST (SaturationEffects, AutomatedDriveFollowsWithinAFewBlocks)
{
    auto e = analog();
    e->setParams (AnalogEffect::warm, 0.0);
    const auto in = sine (440.0, 0.5, 96000);
    std::vector<double> asked;
    std::size_t mostBehind = 0;
    run (*e, in, [&] (std::size_t pos) {
        if (! asked.empty())
        {
            // The drive the active bank plays was asked for that many blocks ago.
            const double playing = e->bankState().setting (e->bankState().active()).drive;
            std::size_t k = asked.size();
            while (k > 0 && asked[k - 1] != playing)
                --k;
            ASSERT_GT (k, 0u) << "a drive never asked for";
            mostBehind = std::max (mostBehind, asked.size() - k);
        }
        asked.push_back (std::min (1.0, static_cast<double> (pos) / 48000.0));
        e->setParams (AnalogEffect::warm, asked.back());
    });
    // A whole build is 8704 evaluations at 2000 per block (five blocks), then a
    // 5 ms crossfade (four blocks); the drive asked meanwhile waits for the next.
    EXPECT_LE (mostBehind, 20u);
    EXPECT_EQ (e->bankState().setting (e->bankState().active()).drive, 1.0);
}

// The distortion's own parts: the tone's low-pass at 300 x 60^tone Hz below the
// middle, the hold period and the crush step.
TEST (DistortionEffect, ToneHoldAndCrushMeasure)
{
    // Tone 0: a one-pole low-pass at 300 Hz, -3 dB there.
    {
        auto e = distortion();
        e->setParams (0, 0.0, 0.0, 0.0, 0.0);
        const auto low = run (*e, sine (30.0, 0.2, 96000));
        auto f = distortion();
        f->setParams (0, 0.0, 0.0, 0.0, 0.0);
        const auto at = run (*f, sine (300.0, 0.2, 96000));
        EXPECT_NEAR (measure::toDb (measure::rms (at, 48000) / measure::rms (low, 48000)), -3.0, 0.15);
    }
    // Rate 1: each value held for 127 samples at the doubled rate.
    {
        auto e = distortion();
        e->setParams (0, 0.0, 1.0, 1.0, 0.0);
        const auto y = run (*e, sine (50.0, 0.5, 9600));
        int longest = 0, runLength = 1;
        for (std::size_t i = 1; i < y.size(); ++i)
        {
            runLength = y[i] == y[i - 1] ? runLength + 1 : 1;
            longest = std::max (longest, runLength);
        }
        EXPECT_EQ (longest, 127);
    }
    // Crush 1: steps of 0.25 before the tone (fully open here).
    {
        auto e = distortion();
        e->setParams (0, 0.0, 1.0, 0.0, 1.0);
        const auto y = run (*e, sine (100.0, 0.9, 9600));
        for (const float v : y)
            ASSERT_NEAR (std::remainder (v, 0.25f), 0.0f, 1e-6f) << v;
    }
}

// In the chain: switching the distortion on fades the twice-the-rate section in
// against the delayed input, and switching it off keeps the section 0.3 s before
// it fades out. Through all of it a 1 kHz sine keeps its 31-frame delay (plus
// the quarter frame of the clipper's anti-aliasing while the effect is heard),
// takes the type's trim once on, and never steps.
TEST (SaturationEffects, SectionKeepsTheChainsLatencyAcrossSwitching)
{
    constexpr double host = 48000.0;
    constexpr int block = 64;
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (true);
    chain->prepare (host, block);
    chain->distortion.setParams (DistortionEffect::hardClip, 0.0, 1.0, 0.0, 0.0); // linear at this level
    chain->analog.setParams (AnalogEffect::sweet, 0.5);

    const std::size_t total = 72000; // 1.5 s
    std::vector<float> in (total);
    for (std::size_t i = 0; i < total; ++i)
        in[i] = static_cast<float> (0.5 * std::sin (2.0 * measure::kPi * 1000.0 * static_cast<double> (i) / host));
    std::vector<float> l = in, r = in;
    std::vector<std::size_t> activeBlocks;
    for (std::size_t pos = 0; pos < total; pos += block)
    {
        if (pos == 9600)
            chain->distortion.setEnabled (true); // at 0.2 s
        if (pos == 28800)
            chain->distortion.setEnabled (false); // at 0.6 s
        chain->processStereo (l.data() + pos, r.data() + pos, block);
        if (chain->isOversamplingActive())
            activeBlocks.push_back (pos);
    }
    ASSERT_FALSE (activeBlocks.empty());
    EXPECT_EQ (activeBlocks.front(), 9600u);
    // Off at 0.6 s, 0.3 s of hold counted in blocks, then 10 ms of fade.
    EXPECT_NEAR (static_cast<double> (activeBlocks.back() + block), 28800.0 + 14400.0 + 480.0, 2.0 * block);

    // Delay and level over 10 ms windows (ten whole cycles).
    auto delayAndLevel = [&] (std::size_t from) {
        const std::vector<float> x (in.begin() + static_cast<long> (from), in.begin() + static_cast<long> (from) + 480);
        const std::vector<float> y (l.begin() + static_cast<long> (from), l.begin() + static_cast<long> (from) + 480);
        const auto px = measure::phasor (x, 1000.0, host);
        const auto py = measure::phasor (y, 1000.0, host);
        double phase = std::arg (px / py);
        if (phase < 0.0)
            phase += 2.0 * measure::kPi;
        return std::pair { phase / (2.0 * measure::kPi * 1000.0 / host), std::abs (py) };
    };
    for (std::size_t from = 4800; from + 480 <= total; from += 480)
    {
        const auto [delay, level] = delayAndLevel (from);
        EXPECT_NEAR (delay, 31.0, 0.3) << "window at " << from;
        EXPECT_GT (level, 0.5 * std::pow (10.0, -4.64 / 20.0) - 1e-3) << "window at " << from;
        EXPECT_LT (level, 0.5 + 1e-3) << "window at " << from;
    }
    EXPECT_NEAR (delayAndLevel (24000).second, 0.5 * std::pow (10.0, -4.64 / 20.0), 2e-3); // fully on
    EXPECT_NEAR (delayAndLevel (total - 480).second, 0.5, 1e-4);                           // section gone

    EXPECT_LE (largestStep (l, 1, total), 1.01 * largestStep (in, 1, total));
}

// The hard clipper at full drive (x25) folds clearly less of a high sine's
// harmonics back below the Nyquist frequency than the same clipper taken sample
// by sample. Whole bins of an 8192-point window, as for the machines.
TEST (DistortionEffect, HardClipAntialiasingLowersFoldedHarmonics)
{
    constexpr std::size_t n = 8192;
    constexpr int bin = 797; // 9340 Hz at 96 kHz
    const double f0 = bin * kRate / n;
    const auto in = sine (f0, 1.0, 3 * n);

    auto e = distortion();
    e->setParams (DistortionEffect::hardClip, 1.0, 1.0, 0.0, 0.0);
    const auto y = run (*e, in);
    std::vector<float> plain (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        plain[i] = std::clamp (25.0f * in[i], -1.0f, 1.0f);

    auto folded = [&] (const std::vector<float>& all) {
        const std::vector<float> tail (all.end() - static_cast<long> (n), all.end());
        return fxtest::foldedHarmonicsDb (tail, bin, n, f0, kRate);
    };
    // Recorded from this build: -24.2 dB against -12.0 dB; 8 dB is our own floor.
    EXPECT_LT (folded (y), folded (plain) - 8.0) << folded (y) << " dB against " << folded (plain) << " dB";
}

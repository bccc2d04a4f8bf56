// Random patches, rates, block sizes and note streams through the whole voice:
// every sample must be finite and within a fixed bound. Every case has its own
// seed, printed with the patch on failure. SWEEP_CASE=<index> reruns one case;
// SWEEP_CASES=<count> runs a longer soak than the default. The cases are cut
// into kParts parts, each a test of its own, so that ctest -j runs them side by side.

#include "Sweep.h"
#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kMaxBlock = 8192;
constexpr int kDefaultCases = 500;
constexpr int kParts = 10;
constexpr std::uint64_t kBaseSeed = 0x7a3e11c0ffee0001ull;

// The ladder's saturating stages hold its output within about +-1.9, the
// amplifier gain is at most 0.9 x 1.045 (cold unit) x 1.035 (0.3 dB tolerance),
// and the DC blocker can add up to one more swing when a large offset vanishes
// at once. A soak of 6000 cases (116 M samples) peaked at 1.89, mostly low pulse
// waves far off 50 % width with the filter open; anything unstable grows far
// past 4 within a block.
constexpr double kBound = 4.0;

struct CaseResult
{
    double peak = 0.0;
    long long samples = 0;
    bool failed = false;
};

void randomEvent (OndrixSynth& synth, sweep::Rng& rng)
{
    switch (rng.between (0, 8))
    {
        case 0:
        case 1:
            synth.lastVelocity = rng.chance (0.3) ? static_cast<double> (rng.between (0, 1)) : rng.unit();
            synth.startNote (rng.between (0, 127));
            break;
        case 2: synth.legatoTo (rng.between (0, 127)); break;
        case 3: synth.releaseVoice(); break;
        case 4:
        {
            constexpr std::array<int, 3> kBends { 0, 8192, 16383 };
            synth.setPitchBend (rng.chance (0.6) ? rng.pick (kBends) : rng.between (0, 16383));
            break;
        }
        case 5: synth.modWheel = rng.chance (0.7) ? static_cast<double> (rng.between (0, 1)) : rng.unit(); break;
        case 6: synth.aftertouch = rng.chance (0.7) ? static_cast<double> (rng.between (0, 1)) : rng.unit(); break;
        case 7: sweep::nudgePatch (synth.patch, rng); break;
        default:
            if (rng.chance (0.1))
                synth.reset();
            break;
    }
}

CaseResult runCase (std::uint64_t seed, int index)
{
    sweep::Rng rng (seed);
    const double rate = rng.pick (sweep::kRates);
    // Seed 0 stands for 1 in the tolerance draw: include it now and then.
    const auto toleranceSeed = rng.chance (0.05) ? 0u : static_cast<std::uint32_t> (rng.next());

    rig::Voice v (rate, toleranceSeed, kMaxBlock);
    sweep::randomPatch (v.patch(), rng);
    v.prepare (rate); // picks up the revision flags of the random patch
    OndrixSynth& synth = *v.synth;
    synth.modWheel = rng.unit();
    synth.aftertouch = rng.unit();

    std::vector<float> out (kMaxBlock);
    std::vector<float> scratch (kMaxBlock);
    CaseResult result;
    const auto total = static_cast<long long> (rate * rng.uniform (0.05, 0.35));

    synth.lastVelocity = 1.0;
    synth.startNote (rng.between (24, 96));
    for (long long pos = 0; pos < total;)
    {
        // Events land between segments, as block processing cuts at MIDI events.
        if (rng.chance (0.6))
            for (int e = rng.between (1, 3); e > 0; --e)
                randomEvent (synth, rng);

        const int block = static_cast<int> (std::min<long long> (rng.pick (sweep::kBlockSizes), total - pos));
        synth.updateVoiceInputs();
        synth.renderVoice (out.data(), block, scratch.data());

        const auto bad = sweep::checkBounded (out.data(), static_cast<std::size_t> (block), kBound);
        if (bad.found)
        {
            ADD_FAILURE() << "case " << index << " (seed " << seed << ", rate " << rate << ", toleranceSeed "
                          << toleranceSeed << "): sample " << pos + static_cast<long long> (bad.index) << " is "
                          << bad.value << " in a block of " << block << "\n  patch now: "
                          << sweep::describe (synth.patch);
            result.failed = true;
            return result;
        }
        for (int i = 0; i < block; ++i)
            result.peak = std::max (result.peak, static_cast<double> (std::abs (out[static_cast<std::size_t> (i)])));
        pos += block;
        result.samples += block;
    }
    return result;
}

int envInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atoi (text) : fallback;
}
} // namespace

class VoiceSweep : public ::testing::TestWithParam<int>
{
};

TEST_P (VoiceSweep, RandomPatchesStayFiniteAndBounded)
{
    const int part = GetParam();
    const int single = envInt ("SWEEP_CASE", -1);
    const int cases = envInt ("SWEEP_CASES", kDefaultCases);
    int first = cases * part / kParts;
    int last = cases * (part + 1) / kParts;
    if (single >= 0)
    {
        if (single % kParts != part)
            GTEST_SKIP() << "case " << single << " runs in part " << single % kParts;
        first = single;
        last = single + 1;
    }

    double worst = 0.0;
    int audible = 0;
    long long samples = 0;
    for (int i = first; i < last; ++i)
    {
        const auto r = runCase (kBaseSeed + static_cast<std::uint64_t> (i), i);
        if (r.failed)
            return;
        worst = std::max (worst, r.peak);
        samples += r.samples;
        audible += r.peak > 1e-3 ? 1 : 0;
    }
    std::printf ("largest peak %.4f over %lld samples; %d of %d cases audible\n", worst, samples, audible, last - first);

    // A sweep that stays silent proves nothing: most random patches must sound.
    if (single < 0)
    {
        EXPECT_GE (audible, (last - first) * 3 / 4);
    }
}

INSTANTIATE_TEST_SUITE_P (Parts, VoiceSweep, ::testing::Range (0, kParts),
    [] (const ::testing::TestParamInfo<int>& caseInfo) { return "Part" + std::to_string (caseInfo.param); });

// The saturation effects as the processor hands them their settings.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace prig;

const SaturationBanks::Setting& playing (const SaturationBanks& banks)
{
    return banks.setting (banks.active());
}
} // namespace

// Activation ends with the hand-off: the effects start on the stored type and
// mode at once, with no crossfade from their own defaults.
TEST (SaturationHandOff, ActivationStartsOnTheStoredTypeWithoutACrossfade)
{
    auto p = makeActiveProcessor ({ { "distOn", 1.0f }, choice ("distType", "Wavefolder"), { "distAmt", 70.0f },
                                      { "analogOn", 1.0f }, choice ("analogMode", "Warm"), { "analogDrive", 30.0f } },
        48000.0, 64);

    const auto& dist = p->effects.distortion.bankState();
    EXPECT_FALSE (p->effects.distortion.isSettling());
    EXPECT_EQ (playing (dist).type, DistortionEffect::wavefolder);
    EXPECT_NEAR (playing (dist).drive, 0.7, 1e-6);
    const auto& ana = p->effects.analog.bankState();
    EXPECT_FALSE (p->effects.analog.isSettling());
    EXPECT_EQ (playing (ana).type, AnalogEffect::warm);
    EXPECT_NEAR (playing (ana).drive, 0.3, 1e-6);
}

// "distAmt" and "analogDrive" automated every 64-frame block while a note plays:
// once the automation stops, both effects play its last value within a few
// blocks, and the output stayed finite throughout.
TEST (SaturationHandOff, AutomatedDrivesEndOnTheirLastValues)
{
    auto p = makeActiveProcessor ({ { "fxOn", 1.0f }, { "distOn", 1.0f }, choice ("distType", "Vintage"), { "analogOn", 1.0f },
                                      choice ("analogMode", "Thick") },
        48000.0, 64);

    int blockIndex = 0;
    const auto out = render (*p, 48000, 64, { noteOn (0, 45) }, [&] (int) {
        if (blockIndex < 500)
        {
            const float v = 50.0f + 45.0f * static_cast<float> (std::sin (0.05 * blockIndex));
            setRaw (*p, "distAmt", v);
            setRaw (*p, "analogDrive", 100.0f - v);
        }
        ++blockIndex;
    });
    for (const float x : out.channels[0])
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_FALSE (p->effects.distortion.isSettling());
    EXPECT_FALSE (p->effects.analog.isSettling());
    EXPECT_NEAR (playing (p->effects.distortion.bankState()).drive, raw (*p, "distAmt") / 100.0, 1e-6);
    EXPECT_NEAR (playing (p->effects.analog.bankState()).drive, raw (*p, "analogDrive") / 100.0, 1e-6);
}

namespace
{
struct RestChange
{
    const char* name;
    prig::Settings before; // played by the first note
    prig::Settings after;  // set as soon as the chain rests, played by the second
};

void PrintTo (const RestChange& c, std::ostream* os) { *os << c.name; }

class SaturationRestChange : public ::testing::TestWithParam<RestChange>
{
};

constexpr double kRestRate = 48000.0;
constexpr int kRestBlock = 64;
constexpr int kFirstOff = 14400;    // 0.3 s
constexpr int kSecondOn = 96000;    // 2 s: the chain rests well before
constexpr int kSecondLength = 4800; // the 100 ms that matter

prig::Settings restPatch (const prig::Settings& extra)
{
    auto s = prig::plainTone ({ { "ampRelease", 0.0f }, { "fxOn", 1.0f }, { "distOn", 1.0f }, { "analogOn", 1.0f } });
    s.insert (s.end(), extra.begin(), extra.end());
    return s;
}

// The second note, with `changeTo` set while the chain rests: as soon as it rests,
// or in the block the second note starts (withTheNote). The frame it was set at
// is returned through changedAt; nothing is set when it is empty.
std::vector<float> secondNote (const prig::Settings& from, const prig::Settings& changeTo, bool withTheNote, int* changedAt)
{
    auto p = prig::makeActiveProcessor (restPatch (from), kRestRate, kRestBlock);
    int changed = -1;
    const auto out = prig::render (*p, kSecondOn + kSecondLength, kRestBlock,
        { prig::noteOn (0, 45), prig::noteOff (kFirstOff, 45), prig::noteOn (kSecondOn, 52) }, [&] (int start) {
            const bool due = withTheNote ? start == kSecondOn : start > kFirstOff && p->effects.isIdle();
            if (! changeTo.empty() && changed < 0 && due)
            {
                changed = p->effects.isIdle() ? start : -2;
                prig::setRaw (*p, changeTo);
            }
        });
    if (changedAt != nullptr)
        *changedAt = changed;
    const auto& left = out.channels[0];
    return { left.begin() + kSecondOn, left.end() };
}

// The largest difference of a render from a reference from frame `from` on, where
// it lies, and the reference's peak there.
struct Difference
{
    double worst = 0.0;
    std::size_t at = 0;
    double peak = 0.0;
};

Difference differenceFrom (const std::vector<float>& x, const std::vector<float>& reference, std::size_t from)
{
    Difference d;
    for (std::size_t i = from; i < reference.size(); ++i)
    {
        d.peak = std::max (d.peak, std::abs (static_cast<double> (reference[i])));
        const double diff = std::abs (static_cast<double> (x[i]) - reference[i]);
        if (diff > d.worst)
        {
            d.worst = diff;
            d.at = i;
        }
    }
    return d;
}
} // namespace

// A type, mode or drive chosen while the chain rests (a preset browsed, an
// automation point in a pause) plays from the next note's first sample: the
// second note sounds as it does with the new setting from the start.
TEST_P (SaturationRestChange, PlaysFromTheNextNotesFirstSample)
{
    const auto c = GetParam();
    int changedAt = -1;
    const auto changed = secondNote (c.before, c.after, false, &changedAt);
    ASSERT_GT (changedAt, kFirstOff) << "the chain did not rest before the second note";
    auto fromStart = c.before;
    fromStart.insert (fromStart.end(), c.after.begin(), c.after.end());
    const auto reference = secondNote (fromStart, {}, false, nullptr);

    const auto d = differenceFrom (changed, reference, 0);
    ASSERT_GT (d.peak, 0.05);
    EXPECT_LE (d.worst, 0.02 * d.peak) << "at frame " << d.at << " of the second note, peak " << d.peak;
}

INSTANTIATE_TEST_SUITE_P (Processor, SaturationRestChange,
    ::testing::Values (
        RestChange { "distortion_type", { prig::choice ("distType", "Hard Clip"), { "distAmt", 80.0f }, { "analogOn", 0.0f } },
            { prig::choice ("distType", "LoFi") } },
        RestChange { "distortion_drive", { prig::choice ("distType", "Vintage"), { "distAmt", 10.0f }, { "analogOn", 0.0f } },
            { { "distAmt", 95.0f } } },
        RestChange { "analog_mode", { { "distOn", 0.0f }, prig::choice ("analogMode", "Sweet"), { "analogDrive", 90.0f } },
            { prig::choice ("analogMode", "Breakup") } },
        RestChange { "analog_drive", { { "distOn", 0.0f }, prig::choice ("analogMode", "Thick"), { "analogDrive", 5.0f } },
            { { "analogDrive", 100.0f } } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// An automation point on the note itself: the change arrives in the block that
// wakes the chain. That block does no more work than any other (a whole table
// build never sits in one block), so the change goes on as one made in play:
// the note begins on the old settings, and once the new banks are built (a few
// blocks) and crossfaded to (25 ms) it plays the new ones, apart from the
// offset high-pass after the section still settling from the old curves' offset
// (a 32 ms time constant).
TEST (SaturationRestChange, AChangeWithTheNoteCrossfadesAsInPlay)
{
    const prig::Settings before { prig::choice ("distType", "Distortion"), prig::choice ("analogMode", "Warm") };
    const prig::Settings after { prig::choice ("distType", "Overdrive"), prig::choice ("analogMode", "Sweet") };
    int changedAt = -1;
    const auto changed = secondNote (before, after, true, &changedAt);
    ASSERT_EQ (changedAt, kSecondOn) << "the chain did not rest before the second note";
    const auto unchanged = secondNote (before, {}, false, nullptr);
    auto fromStart = before;
    fromStart.insert (fromStart.end(), after.begin(), after.end());
    const auto reference = secondNote (fromStart, {}, false, nullptr);

    // The first 2 ms of sound are the old settings' to the sample.
    const int onset = prig::firstNonZero (unchanged);
    ASSERT_GE (onset, 0);
    const auto oldUntil = static_cast<std::size_t> (onset) + static_cast<std::size_t> (0.002 * kRestRate);
    for (auto i = static_cast<std::size_t> (onset); i < oldUntil; ++i)
        ASSERT_EQ (changed[i], unchanged[i]) << "frame " << i << " of the second note";

    // From 60 ms on, the new settings' within 2 % of the peak.
    const auto d = differenceFrom (changed, reference, static_cast<std::size_t> (0.06 * kRestRate));
    ASSERT_GT (d.peak, 0.05);
    EXPECT_LE (d.worst, 0.02 * d.peak) << "at frame " << d.at << " of the second note, peak " << d.peak;
}

namespace
{
struct Saturation
{
    const char* name;
    prig::Settings settings;
};

void PrintTo (const Saturation& c, std::ostream* os) { *os << c.name; }

class SaturationOffset : public ::testing::TestWithParam<Saturation>
{
};
} // namespace

// Clipping an asymmetric curve leaves an offset; the chain takes it out after the
// twice-the-rate section. A held note through any type or mode at 100 averages
// to under 1 % of its RMS, measured over whole periods once the note has settled.
TEST_P (SaturationOffset, AHeldNoteLeavesNoOffset)
{
    constexpr int kRate = 48000;
    auto settings = prig::plainTone ({ { "fxOn", 1.0f } });
    const auto& extra = GetParam().settings;
    settings.insert (settings.end(), extra.begin(), extra.end());
    auto p = prig::makeActiveProcessor (settings, kRate, 256);
    const auto out = prig::render (*p, 3 * kRate / 2, 256, { prig::noteOn (0, 45) });

    // Key 45 is 110 Hz: one second holds 110 whole periods.
    for (const auto& channel : out.channels)
    {
        double sum = 0.0, squares = 0.0;
        for (int i = kRate / 2; i < 3 * kRate / 2; ++i)
        {
            const double x = channel[static_cast<std::size_t> (i)];
            sum += x;
            squares += x * x;
        }
        const double mean = sum / kRate;
        const double rms = std::sqrt (squares / kRate);
        ASSERT_GT (rms, 0.05);
        EXPECT_LE (std::abs (mean), 0.01 * rms) << "mean " << mean << ", RMS " << rms;
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, SaturationOffset,
    ::testing::Values (
        Saturation { "hard_clip", { { "distOn", 1.0f }, prig::choice ("distType", "Hard Clip"), { "distAmt", 100.0f } } },
        Saturation { "vintage", { { "distOn", 1.0f }, prig::choice ("distType", "Vintage"), { "distAmt", 100.0f } } },
        Saturation { "distortion", { { "distOn", 1.0f }, prig::choice ("distType", "Distortion"), { "distAmt", 100.0f } } },
        Saturation { "wavefolder", { { "distOn", 1.0f }, prig::choice ("distType", "Wavefolder"), { "distAmt", 100.0f } } },
        Saturation { "overdrive", { { "distOn", 1.0f }, prig::choice ("distType", "Overdrive"), { "distAmt", 100.0f } } },
        Saturation { "lofi", { { "distOn", 1.0f }, prig::choice ("distType", "LoFi"), { "distAmt", 100.0f } } },
        Saturation { "sweet", { { "analogOn", 1.0f }, prig::choice ("analogMode", "Sweet"), { "analogDrive", 100.0f } } },
        Saturation { "breakup", { { "analogOn", 1.0f }, prig::choice ("analogMode", "Breakup"), { "analogDrive", 100.0f } } },
        Saturation { "warm", { { "analogOn", 1.0f }, prig::choice ("analogMode", "Warm"), { "analogDrive", 100.0f } } },
        Saturation { "thick", { { "analogOn", 1.0f }, prig::choice ("analogMode", "Thick"), { "analogDrive", 100.0f } } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The "rq" and "eco" switches while playing: which changes cross-fade into a
// freshly prepared filter, and which only store the flags.

#include "VoiceRig.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct ModeCase
{
    const char* name;
    double rate;
    int fromRq, fromEco, toRq, toEco;
    bool fades;
    int factorAfter;
};

void PrintTo (const ModeCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.rate << " Hz, rq " << c.fromRq << " eco " << c.fromEco << " -> rq " << c.toRq << " eco "
        << c.toEco << ")";
}

// Settles a voice in the "from" revision with a note sounding.
rig::Voice settledVoice (const ModeCase& c)
{
    rig::Voice v (c.rate);
    v.patch().rq = static_cast<std::uint8_t> (c.fromRq);
    v.patch().eco = static_cast<std::uint8_t> (c.fromEco);
    v.prepare (c.rate);
    v.noteOn (57);
    v.synth->updateFilterMode();
    v.render (2048);
    return v;
}

class FilterMode : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (FilterMode, FadesOnlyWhereTheFactorOrTheCapCurveChanges)
{
    const auto& c = GetParam();
    auto v = settledVoice (c);
    ASSERT_FALSE (v.voice().crossfading);

    v.patch().rq = static_cast<std::uint8_t> (c.toRq);
    v.patch().eco = static_cast<std::uint8_t> (c.toEco);
    v.synth->updateFilterMode();
    EXPECT_EQ (v.voice().crossfading, c.fades);

    // 25 ms later the new revision sounds alone, at its factor, with its flags.
    v.render (static_cast<int> (0.025 * c.rate) + 2);
    EXPECT_FALSE (v.voice().crossfading);
    EXPECT_EQ (v.voice().activeFilter.factor, c.factorAfter);
    EXPECT_EQ (v.voice().activeFilter.rq, c.toRq);
    EXPECT_EQ (v.voice().activeFilter.eco, c.toEco);
    EXPECT_EQ (v.voice().oscA.mode, c.factorAfter == 1 ? 1 : 4);
}

INSTANTIATE_TEST_SUITE_P (
    Engine, FilterMode,
    ::testing::Values (ModeCase { "eco_on", 48000.0, 1, 0, 1, 1, true, 1 },
        ModeCase { "eco_off", 48000.0, 1, 1, 1, 0, true, 4 },
        ModeCase { "rq_off_4x_to_2x", 48000.0, 1, 0, 0, 0, true, 2 },
        // Same factor, other cap curve: the new curve fades in.
        ModeCase { "rq_on_at_96k", 96000.0, 0, 0, 1, 0, true, 2 },
        // Under "eco" the cap curve is eco's whatever "rq" says: nothing to fade.
        ModeCase { "rq_under_eco", 48000.0, 0, 1, 1, 1, false, 1 },
        ModeCase { "rq_off_under_eco", 96000.0, 1, 1, 0, 1, false, 1 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// Switching "rq" under "eco" leaves the sound untouched, sample for sample.
TEST (FilterModeSound, RqUnderEcoChangesNothing)
{
    const ModeCase c { "rq_under_eco", 48000.0, 0, 1, 1, 1, false, 1 };
    auto toggled = settledVoice (c);
    auto untouched = settledVoice (c);
    toggled.patch().rq = 1;
    toggled.synth->updateFilterMode();
    EXPECT_EQ (toggled.render (4800), untouched.render (4800));
}
} // namespace

// The patch update through the processor: every field is fed by its own
// parameter (distinct values per field, so two swapped fields fail), with the
// conversions of switches and choices and the derived fields.

#include "ProcessorRig.h"

#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
enum class Conversion
{
    value, // the raw value as a double
    onOff, // 1 above 0.5, else 0
    choice // the raw value truncated to the index
};

struct Field
{
    const char* id;
    Conversion conversion;
    std::function<double (const OndrixSynth&)> read;
};

// Builds a Field whose reader widens the named patch member to double, so switches, choices and
// continuous fields can all be compared as doubles.
#define PATCH_FIELD(id, conversion, member)                                                       \
    Field                                                                                         \
    {                                                                                             \
        id, Conversion::conversion, [] (const OndrixSynth& s) { return double (s.patch.member); } \
    }

// Builds the list once, on the first call, and returns the same static vector afterwards. The
// position of each entry is the k that setPattern uses to derive that field's value, so reordering
// entries changes every pattern's values. The last two entries read modWheel and aftertouch
// straight from the synth, not from its patch record.
const std::vector<Field>& fields()
{
    static const std::vector<Field> list {
        PATCH_FIELD ("oscAFreq", value, oscAFreq),
        PATCH_FIELD ("oscASaw", onOff, oscASaw),
        PATCH_FIELD ("oscAPulse", onOff, oscAPulse),
        PATCH_FIELD ("oscATri", onOff, oscATri),
        PATCH_FIELD ("oscAPW", value, oscAPW),
        PATCH_FIELD ("oscBFreq", value, oscBFreq),
        PATCH_FIELD ("oscBFine", value, oscBFine),
        PATCH_FIELD ("oscBTri", onOff, oscBTri),
        PATCH_FIELD ("oscBSaw", onOff, oscBSaw),
        PATCH_FIELD ("oscBPulse", onOff, oscBPulse),
        PATCH_FIELD ("oscBPW", value, oscBPW),
        PATCH_FIELD ("oscBLo", onOff, oscBLo),
        PATCH_FIELD ("oscBKbd", onOff, oscBKbd),
        PATCH_FIELD ("mixOscA", value, mixOscA),
        PATCH_FIELD ("mixOscB", value, mixOscB),
        PATCH_FIELD ("mixNoise", value, mixNoise),
        PATCH_FIELD ("cutoff", value, cutoff),
        PATCH_FIELD ("resonance", value, resonance),
        PATCH_FIELD ("filtEnvAmt", value, filtEnvAmt),
        PATCH_FIELD ("filtKbdAmount", value, filtKbdAmount),
        PATCH_FIELD ("filtAttack", value, filtAttack),
        PATCH_FIELD ("filtDecay", value, filtDecay),
        PATCH_FIELD ("filtSustain", value, filtSustain),
        PATCH_FIELD ("filtRelease", value, filtRelease),
        PATCH_FIELD ("ampAttack", value, ampAttack),
        PATCH_FIELD ("ampDecay", value, ampDecay),
        PATCH_FIELD ("ampSustain", value, ampSustain),
        PATCH_FIELD ("ampRelease", value, ampRelease),
        PATCH_FIELD ("volume", value, volume),
        PATCH_FIELD ("lfoBpmSync", onOff, lfoBpmSync),
        PATCH_FIELD ("glide", value, glide),
        PATCH_FIELD ("glideAuto", onOff, glideAuto),
        PATCH_FIELD ("masterTune", value, masterTune),
        PATCH_FIELD ("vintageAmount", value, vintageAmount),
        PATCH_FIELD ("lfoFreq", value, lfoFreq),
        PATCH_FIELD ("lfoTri", onOff, lfoTri),
        PATCH_FIELD ("lfoSaw", onOff, lfoSaw),
        PATCH_FIELD ("lfoPulse", onOff, lfoPulse),
        PATCH_FIELD ("mmFilEnvAmt", value, mmFilEnvAmt),
        PATCH_FIELD ("mmFilEnvRoute", choice, mmFilEnvRoute),
        PATCH_FIELD ("mmOscBAmt", value, mmOscBAmt),
        PATCH_FIELD ("mmOscBRoute", choice, mmOscBRoute),
        PATCH_FIELD ("mmLfoAmt", value, mmLfoAmt),
        PATCH_FIELD ("mmLfoRoute", choice, mmLfoRoute),
        PATCH_FIELD ("mmToOscAFreq", choice, mmToOscAFreq),
        PATCH_FIELD ("mmToOscAPw", choice, mmToOscAPw),
        PATCH_FIELD ("mmToOscBFreq", choice, mmToOscBFreq),
        PATCH_FIELD ("mmToOscBPw", choice, mmToOscBPw),
        PATCH_FIELD ("mmToFilter", choice, mmToFilter),
        PATCH_FIELD ("arpOn", onOff, arpOn),
        PATCH_FIELD ("arpDirection", choice, arpDirection),
        PATCH_FIELD ("arpClockDiv", choice, arpClockDiv),
        PATCH_FIELD ("aged", onOff, aged),
        PATCH_FIELD ("vxEnv", onOff, vxEnv),
        PATCH_FIELD ("rq", onOff, rq),
        PATCH_FIELD ("eco", onOff, eco),
        Field { "modWheel", Conversion::value, [] (const OndrixSynth& s) { return s.modWheel; } },
        Field { "aftertouch", Conversion::value, [] (const OndrixSynth& s) { return s.aftertouch; } },
    };
    return list;
}

// Gives the value the engine should hold for a raw parameter value. For example, onOff maps 0.5 to
// 0 and 0.51 to 1, and choice maps 2.7 to 2. The final return is reached only for a value outside
// the three enumerators.
double expectedFrom (float raw, Conversion conversion)
{
    switch (conversion)
    {
        case Conversion::value: return double (raw);
        case Conversion::onOff: return raw > 0.5f ? 1.0 : 0.0;
        case Conversion::choice: return double (static_cast<int> (raw));
    }
    return 0.0;
}

// Pattern p gives every parameter a value of its own: continuous ones a
// distinct point of their range, switches bit p of their position (so any two
// differ in some pattern), choices a distinct index where the list allows.
void setPattern (OndrixAudioProcessor& p, int pattern)
{
    // k is the field's position in fields(), which gives each field its own slot in the formulas
    // below.
    int k = 0;
    for (const auto& field : fields())
    {
        const auto* info = params::find (field.id);
        // A failed ASSERT here returns only from this helper, so the caller still runs its checks,
        // on a partly set pattern.
        ASSERT_NE (info, nullptr) << field.id;
        float raw = 0.0f;
        // A switch takes bit `pattern` of k. For k = 5 (binary 101), patterns 0, 1 and 2 give 1, 0
        // and 1. Six patterns cover bits 0 to 5, so any two positions below 64 differ in at least
        // one pattern. A continuous parameter takes a point 5 % to 95 % through its range. For k =
        // 2 and pattern 1, (14 + 13) % 59 = 27, which gives 0.05 + 0.9 × 27 / 59 ≈ 0.462. Because
        // 7 and 59 share no factor, positions below 59 get distinct residues within one pattern.
        if (info->kind == params::Kind::switchParam)
            raw = float ((k >> pattern) & 1);
        else if (info->kind == params::Kind::choiceParam)
            raw = float ((k + pattern) % info->choices.size);
        else
            raw = info->start + (info->end - info->start) * (0.05f + 0.9f * float ((k * 7 + pattern * 13) % 59) / 59.0f);
        prig::setRaw (p, field.id, raw);
        ++k;
    }
}

TEST (PatchUpdate, EveryFieldReadsItsOwnParameter)
{
    auto p = prig::makeProcessor();
    // Six patterns exercise bits 0 to 5 of every switch position.
    for (int pattern = 0; pattern < 6; ++pattern)
    {
        SCOPED_TRACE (pattern);
        setPattern (*p, pattern);
        p->updatePatchFromParameters();
        for (const auto& field : fields())
            EXPECT_EQ (field.read (p->synth), expectedFrom (prig::raw (*p, field.id), field.conversion)) << field.id;
    }
}

TEST (PatchUpdate, DerivedFields)
{
    auto p = prig::makeProcessor();
    // syncMode 0 sets both sync and syncWide, 1 sets only sync, and 2 sets neither.
    const struct
    {
        float syncMode;
        int sync, syncWide;
    } syncCases[] { { 0.0f, 1, 1 }, { 1.0f, 1, 0 }, { 2.0f, 0, 0 } };
    for (const auto& c : syncCases)
    {
        prig::setRaw (*p, "syncMode", c.syncMode);
        p->updatePatchFromParameters();
        EXPECT_EQ (p->synth.patch.sync, c.sync) << c.syncMode;
        EXPECT_EQ (p->synth.patch.syncWide, c.syncWide) << c.syncMode;
    }

    // The index maps to octaves in reverse: index 0 gives 3 octaves and index 2 gives 1.
    for (const auto& [index, octaves] : { std::pair { 0.0f, 3 }, { 1.0f, 2 }, { 2.0f, 1 } })
    {
        prig::setRaw (*p, "arpOctaves", index);
        p->updatePatchFromParameters();
        EXPECT_EQ (p->synth.patch.arpOctaves, octaves) << index;
    }

    // 20000 - 8500 x min(v / 0.2, 1) above 0, else 20000.
    for (const auto& [vintage, ceiling] : { std::pair { 0.0f, 20000.0 }, { 0.05f, 17875.0 }, { 0.2f, 11500.0 }, { 0.7f, 11500.0 } })
    {
        // Tracing 0.05 through the formula: 0.05 / 0.2 = 0.25, 8500 × 0.25 = 2125, and 20000 −
        // 2125 = 17875. At 0.7 the ratio 3.5 is capped at 1, which gives 11500, the same as at
        // 0.2.
        prig::setRaw (*p, "vintageAmount", vintage);
        p->updatePatchFromParameters();
        EXPECT_NEAR (p->synth.patch.cutoffCeilingHz, ceiling, 1e-3) << vintage;
    }
}

// A second update with nothing changed leaves the record byte for byte as it was.
TEST (PatchUpdate, ASecondCallChangesNothing)
{
    auto p = prig::makeProcessor();
    setPattern (*p, 3);
    p->updatePatchFromParameters();
    // memcmp compares every byte of SynthPatch, so even a change only in a value's bit pattern,
    // such as 0.0 turning into -0.0, fails the test.
    const SynthPatch first = p->synth.patch;
    p->updatePatchFromParameters();
    EXPECT_EQ (std::memcmp (&first, &p->synth.patch, sizeof (SynthPatch)), 0);
}
} // namespace

namespace
{
// A switch reads as on only above 0.5: exactly 0.5 is off, the next float up is on.
// Written straight into the store's raw values, as a host-side value in between
// would arrive.
TEST (PatchUpdate, SwitchAtExactlyHalfReadsOff)
{
    auto p = prig::makeProcessor();
    for (const auto& field : fields())
    {
        if (field.conversion != Conversion::onOff)
            continue;
        // The store's raw atomic is written directly, so the value bypasses the parameter's own
        // conversion and reaches the update exactly as given.
        auto* rawValue = p->apvts.getRawParameterValue (field.id);
        for (const auto& [value, expected] : { std::pair { 0.5f, 0.0 }, { std::nextafter (0.5f, 1.0f), 1.0 },
                 { 0.0f, 0.0 }, { 1.0f, 1.0 } })
        {
            // The four values run in sequence on one processor, so each check also follows a
            // change from the previous value, for example from just above 0.5 down to 0.
            rawValue->store (value);
            p->updatePatchFromParameters();
            EXPECT_EQ (field.read (p->synth), expected) << field.id << " at " << value;
        }
    }
}
} // namespace

// A preset carries every effect value: each one away from its default comes back
// exactly from the file.

#include "PresetTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using ptest::presetRoot;

// Matches "fxOn" exactly or any id starting with one of the listed prefixes; substr clamps for ids
// shorter than the prefix.
bool isEffectParameter (std::string_view id)
{
    if (id == "fxOn")
        return true;
    for (std::string_view prefix : { "dist", "resq", "analog", "proc", "ens", "dly", "rev" })
        if (id.substr (0, prefix.size()) == prefix)
            return true;
    return false;
}

// An on-grid raw value other than the default, different for every parameter.
float otherValue (const params::ParameterInfo& p, int k)
{
    // Non-float kinds take one above the default, or fall back to start when that passes end.
    if (p.kind != params::Kind::floatParam)
        return p.defaultValue + 1.0f > p.end ? p.start : p.defaultValue + 1.0f;
    // The range fraction starts at 0.23 and grows 0.019 per effect parameter, rounded onto the
    // step grid: k=0 over 0..1 with step 0.01 gives 23 steps, so 0.23.
    const float steps = std::round ((p.end - p.start) * (0.23f + 0.019f * static_cast<float> (k)) / p.step);
    float v = p.start + steps * p.step;
    if (v == p.defaultValue)
        v += p.step;
    return v;
}

class EffectPreset : public ptest::CleanFolders
{
};

TEST_F (EffectPreset, KeepsEveryEffectValue)
{
    ptest::StoreProcessor store;
    std::vector<std::string> ids, values;
    std::vector<float> expected;
    int k = 0;
    for (const auto& p : params::kParameters)
    {
        if (! isEffectParameter (p.id))
            continue;
        const float v = otherValue (p, k++);
        ids.emplace_back (p.id);
        // The file carries JUCE's text form while expected keeps the float, so the check below
        // tolerates float rounding.
        values.push_back (juce::String (v).toStdString());
        expected.push_back (v);
    }
    // Ties the prefix list to the parameter table.
    ASSERT_EQ (ids.size(), 34u);

    std::vector<ptest::Param> children;
    for (std::size_t i = 0; i < ids.size(); ++i)
        children.push_back ({ ids[i].c_str(), values[i].c_str() });
    const auto file = presetRoot().getChildFile ("Effects.xml");
    ptest::writeBytes (file, ptest::presetText (children));

    ASSERT_TRUE (store.manager.applyPresetFile (file));
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_FLOAT_EQ (store.raw (ids[i].c_str()), expected[i]) << ids[i];
}
} // namespace

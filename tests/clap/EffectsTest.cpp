// The effects chain through the plug-in: the master switch in the default
// sound, the effects changing it, and the state keeping every effect value.

#include "ClapTestHost.h"
#include "ParameterTable.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace ctest;

// The effect parameters, by the section prefixes of their IDs, and the master switch.
std::vector<const params::ParameterInfo*> effectParameters()
{
    std::vector<const params::ParameterInfo*> list;
    for (const auto& p : params::kParameters)
    {
        bool isEffect = p.id == "fxOn";
        for (std::string_view prefix : { "dist", "resq", "analog", "proc", "ens", "dly", "rev" })
            isEffect = isEffect || p.id.substr (0, prefix.size()) == prefix;
        if (isEffect)
            list.push_back (&p);
    }
    return list;
}

class Effects : public PluginTest
{
protected:
    // A settled instance with the given switches set, then three seconds of the demo phrase.
    std::vector<std::vector<float>> renderWith (const std::vector<std::pair<std::string_view, double>>& settings)
    {
        auto p = settledPlugin();
        if (p == nullptr)
            return {};
        for (const auto& [id, value] : settings)
            setParam (*p, id, value);
        return chost::render (*p, static_cast<int64_t> (3 * kRate), chost::demoPhrase (3.0, kRate));
    }
};

TEST_F (Effects, ThereAre34EffectParameters)
{
    EXPECT_EQ (effectParameters().size(), 34u);
}

// With every effect off (the default), the master switch alone moves the sound
// 31 frames later, sample for sample; an effect on makes it a different sound.
TEST_F (Effects, TheMasterSwitchDelaysTheDefaultSoundAndEffectsChangeIt)
{
    const auto off = renderWith ({ { "fxOn", 0.0 } });
    const auto on = renderWith ({ { "fxOn", 1.0 } });
    ASSERT_EQ (off.size(), 2u);
    ASSERT_EQ (on.size(), 2u);
    EXPECT_NE (off[0], on[0]);
    // Switched off after activation, the master fades for 0.3 s; compare after it.
    const auto from = static_cast<std::size_t> (0.31 * kRate);
    double level = 0.0;
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = from; i < on[ch].size(); ++i)
        {
            ASSERT_EQ (on[ch][i], off[ch][i - kFxLatency]) << "channel " << ch << ", frame " << i;
            level = std::max (level, static_cast<double> (std::fabs (on[ch][i])));
        }
    EXPECT_GT (level, 0.1);

    const auto reverb = renderWith ({ { "fxOn", 1.0 }, { "revOn", 1.0 } });
    double difference = 0.0;
    for (std::size_t i = 0; i < on[0].size(); ++i)
        difference = std::max (difference, static_cast<double> (std::fabs (reverb[0][i] - on[0][i])));
    EXPECT_GT (difference, 0.01);
}

// Every effect value set away from its default survives a save into another instance.
TEST_F (Effects, TheStateKeepsEveryEffectValue)
{
    const auto list = effectParameters();
    std::vector<double> expected;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        const auto id = hashOf (list[k]->id);
        std::optional<clap_param_info_t> info;
        for (const auto& candidate : plugin->paramInfos())
            if (candidate.id == id)
                info = candidate;
        ASSERT_TRUE (info.has_value()) << list[k]->id;
        const double current = plugin->value (id).value_or (-1.0);
        // Stepped values move one step (wrapping); the others to a value of their own.
        const double span = info->max_value - info->min_value;
        const double target = (info->flags & CLAP_PARAM_IS_STEPPED) != 0
                                  ? (current + 1.0 > info->max_value ? info->min_value : current + 1.0)
                                  : info->min_value + std::fmod (current - info->min_value + (0.31 + 0.017 * static_cast<double> (k)) * span, span);
        setParam (*plugin, list[k]->id, target);
        expected.push_back (plugin->value (id).value_or (-1.0));
        EXPECT_NE (expected.back(), current) << list[k]->id;
    }
    const auto state = plugin->saveState();
    ASSERT_TRUE (state.has_value());

    const auto other = createPlugin (*module);
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (other->loadState (*state));
    for (std::size_t k = 0; k < list.size(); ++k)
        EXPECT_DOUBLE_EQ (other->value (hashOf (list[k]->id)).value_or (-1.0), expected[k]) << list[k]->id;
}
} // namespace

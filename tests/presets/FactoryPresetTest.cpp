#include "PresetTestSupport.h"
#include "SignalMeasure.h"

#include <BinaryData.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct FactoryPreset
{
    std::string entry; // "<Bank>/<name>.xml"
    std::string bytes;
};

void PrintTo (const FactoryPreset& p, std::ostream* os) { *os << p.entry; }

std::vector<FactoryPreset> factoryPresets()
{
    std::vector<FactoryPreset> presets; // in entry order: the map is sorted
    for (const auto& [entry, bytes] : ptest::factoryArchiveEntries())
        presets.push_back ({ entry, bytes });
    return presets;
}

std::string testName (const testing::TestParamInfo<FactoryPreset>& info)
{
    std::string name;
    for (const char c : info.param.entry.substr (0, info.param.entry.size() - 4))
        name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
    return name;
}

class FactoryPresetFile : public testing::TestWithParam<FactoryPreset>
{
};

// Byte for byte what the preset writer makes of the same document, every sound
// parameter once in host order, none of the instance's own, all within range.
TEST_P (FactoryPresetFile, IsAPresetDocumentInTheWritersFormOfEverySoundParameter)
{
    const auto& preset = GetParam();
    const auto xml = juce::parseXML (juce::String::fromUTF8 (preset.bytes.data(), static_cast<int> (preset.bytes.size())));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString().toStdString(), preset.bytes);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    // Written in either envelope law; loading converts the filter envelope amount.
    EXPECT_TRUE (xml->getStringAttribute ("vxEnvLaw") == "0" || xml->getStringAttribute ("vxEnvLaw") == "1");

    std::vector<std::string> ids;
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id").toStdString();
        ids.push_back (id);
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        const auto* info = params::find (id);
        ASSERT_NE (info, nullptr) << id;

        const double value = child->getDoubleAttribute ("value");
        EXPECT_GE (value, info->start) << id;
        EXPECT_LE (value, info->end) << id;
        if (info->step > 0.0f)
        {
            const double steps = (value - info->start) / info->step;
            EXPECT_NEAR (steps, std::round (steps), 1e-4) << id << " off its step grid";
        }
    }

    std::vector<std::string> expected;
    for (const auto& info : params::kParameters)
        if (! info.global)
            expected.emplace_back (info.id);
    EXPECT_EQ (ids, expected);
}

INSTANTIATE_TEST_SUITE_P (Factory, FactoryPresetFile, testing::ValuesIn (factoryPresets()), testName);

//==============================================================================
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A processor at the default volume with a factory preset loaded from its file.
std::unique_ptr<OndrixAudioProcessor> processorWith (const FactoryPreset& preset)
{
    auto processor = prig::makeProcessor();
    const auto file = juce::File::createTempFile (".xml");
    ptest::writeBytes (file, preset.bytes);
    const bool loaded = processor->presetManager.applyPresetFile (file);
    file.deleteFile();
    if (! loaded)
        return nullptr;
    prig::activate (*processor, kRate, kBlock);
    return processor;
}

class FactoryPresetSound : public ptest::CleanFolders, public testing::WithParamInterface<FactoryPreset>
{
};

// Each preset plays a note held 1.5 s and released for 1 s, at full velocity,
// across the keyboard: every sample finite, clearly audible, and the peak below
// full scale at the default volume.
TEST_P (FactoryPresetSound, PlaysFiniteAudibleNotesBelowFullScale)
{
    auto processor = processorWith (GetParam());
    ASSERT_NE (processor, nullptr);
    ASSERT_FLOAT_EQ (prig::raw (*processor, "volume"), 0.7f);

    const int hold = static_cast<int> (1.5 * kRate), length = static_cast<int> (2.5 * kRate);
    for (const int note : { 24, 36, 48, 60, 72, 84, 96 })
    {
        SCOPED_TRACE ("note " + std::to_string (note));
        processor->reset();
        const auto out = prig::render (*processor, length, kBlock, { prig::noteOn (0, note), prig::noteOff (hold, note) });
        for (const auto& channel : out.channels)
        {
            bool finite = true;
            for (const float x : channel)
                finite = finite && std::isfinite (x);
            EXPECT_TRUE (finite);
            const double peak = measure::peak (channel);
            EXPECT_LT (measure::toDb (peak), -1.0);
            EXPECT_GT (measure::toDb (peak), -30.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Factory, FactoryPresetSound, testing::ValuesIn (factoryPresets()), testName);

//==============================================================================
// Spectral centroid of a Hann-windowed stretch, by a DFT over every bin.
double spectralCentroid (const std::vector<float>& x, std::size_t begin, std::size_t n)
{
    std::vector<double> w (n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[begin + i] * (0.5 - 0.5 * std::cos (2.0 * measure::kPi * static_cast<double> (i) / static_cast<double> (n - 1)));
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k)
    {
        const double hz = static_cast<double> (k) * kRate / static_cast<double> (n);
        const double magnitude = measure::goertzelAmplitude (w, hz, kRate);
        weighted += magnitude * hz;
        total += magnitude;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

class StartingSound : public ptest::CleanFolders
{
};

// The brass opens its filter over the attack, then settles darker on the
// sustain: the centroid climbs well above its starting point and comes back.
TEST_F (StartingSound, BrassFilterRisesOverTheAttack)
{
    const auto presets = factoryPresets();
    const auto brass = std::find_if (presets.begin(), presets.end(), [] (const auto& p) { return p.entry == "Classic/11 BRASS.xml"; });
    ASSERT_NE (brass, presets.end());
    auto processor = processorWith (*brass);
    ASSERT_NE (processor, nullptr);

    const auto out = prig::render (*processor, static_cast<int> (1.2 * kRate), kBlock, { prig::noteOn (0, 48) });
    const auto& x = out.channels[0];
    constexpr std::size_t window = 1024; // 21 ms
    std::vector<double> centroids;
    for (std::size_t start = 0; start + window <= static_cast<std::size_t> (0.3 * kRate); start += window / 2)
        centroids.push_back (spectralCentroid (x, start, window));

    const auto top = std::max_element (centroids.begin(), centroids.end());
    const double topMs = 1000.0 * static_cast<double> (std::distance (centroids.begin(), top)) * (window / 2) / kRate;
    const double sustain = spectralCentroid (x, static_cast<std::size_t> (1.0 * kRate), window);

    EXPECT_GT (*top, 1.8 * centroids.front());
    EXPECT_GT (topMs, 30.0); // a swell, not a click
    EXPECT_LT (topMs, 200.0);
    EXPECT_LT (sustain, 0.75 * *top);
    // The rise is steady: each window up to the top is at least as bright as the one before.
    for (auto it = centroids.begin(); it + 1 <= top; ++it)
        EXPECT_GE (*(it + 1), 0.97 * *it) << "window " << std::distance (centroids.begin(), it);
}
} // namespace

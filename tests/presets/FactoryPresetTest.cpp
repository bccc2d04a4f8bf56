#include "PresetTestSupport.h"
#include "SignalMeasure.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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

// "<bank>/<name>", as the levels file names a preset.
std::string presetName (const FactoryPreset& p) { return p.entry.substr (0, p.entry.size() - 4); }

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

// A processor at the default volume with a factory preset loaded from its file,
// activated under the given tolerance seed, in the "eco" revision (the default)
// or the "rq" one.
std::unique_ptr<OndrixAudioProcessor> processorWith (const FactoryPreset& preset, std::uint32_t seed = prig::kSeed, bool rq = false)
{
    auto processor = prig::makeProcessor();
    const auto file = juce::File::createTempFile (".xml");
    ptest::writeBytes (file, preset.bytes);
    const bool loaded = processor->presetManager.applyPresetFile (file);
    file.deleteFile();
    if (! loaded)
        return nullptr;
    processor->synth.toleranceSeed = seed;
    prig::setRaw (*processor, "rq", rq ? 1.0f : 0.0f);
    prig::setRaw (*processor, "eco", rq ? 0.0f : 1.0f); // "eco" wins over "rq"
    prig::activate (*processor, kRate, kBlock);
    return processor;
}

// Single notes from the lowest key to the highest at full velocity, under three
// tolerance seeds (the suite's own first, then two that gave the library's
// loudest notes): every sample finite, the peak below -1 dBFS at the default
// volume. The seed rotates from key to key and from octave to octave.
constexpr int kLowestKey = 24, kHighestKey = 96;
constexpr std::array<std::uint32_t, 3> kSeeds { 12345, 42, 1 };
constexpr double kCeilingDb = -1.0;
constexpr double kAudibleDb = -30.0;
// The full note: held 1.5 s, then 1 s of its release. A note is near its peak
// while within 1 dB of it, and has died away once a fifth of a second after its
// release has stayed 30 dB below it.
constexpr int kFullHold = static_cast<int> (1.5 * kRate), kFullLength = static_cast<int> (2.5 * kRate);
constexpr double kNearPeakDb = 1.0, kDiedAwayDb = 30.0;
constexpr int kDiedAwayBlocks = static_cast<int> (0.2 * kRate) / kBlock;

std::uint32_t seedForKey (int key) { return kSeeds[static_cast<std::size_t> (key + key / 12) % kSeeds.size()]; }

int envInt (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atoi (text) : fallback;
}

struct Note
{
    int key = 0, velocity = 0;
    std::uint32_t seed = 0;
    int hold = 0, length = 0; // samples held, and rendered
    double peak = 0.0;        // over both channels
    // Samples until the end of the first and of the last block near the peak.
    int reached = 0, left = 0;
    bool finite = true;
};

// One note from rest, held for `hold` samples, then released, `length` samples in
// all or, with `untilDiedAway`, less once it has died away.
Note playNote (OndrixAudioProcessor& p, int key, int velocity, int hold, int length, bool untilDiedAway)
{
    p.reset();
    const int channels = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, kBlock);
    juce::MidiBuffer midi;
    std::vector<double> blockPeaks;
    Note note { key, velocity, p.synth.toleranceSeed, hold, 0 };
    for (int start = 0; start < length; start += kBlock)
    {
        const int n = std::min (kBlock, length - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        midi.clear();
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, key, static_cast<juce::uint8> (velocity)), 0);
        if (hold >= start && hold < start + n)
            midi.addEvent (juce::MidiMessage::noteOff (1, key), hold - start);
        p.processBlock (buffer, midi);

        double blockPeak = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (ch, i);
                note.finite = note.finite && std::isfinite (x);
                blockPeak = std::fmax (blockPeak, std::fabs (static_cast<double> (x)));
            }
        blockPeaks.push_back (blockPeak);
        note.peak = std::fmax (note.peak, blockPeak);
        note.length = start + n;
        const auto quiet = [&note] (double b) { return b < note.peak * std::pow (10.0, -kDiedAwayDb / 20.0); };
        if (untilDiedAway && start - hold >= kDiedAwayBlocks * kBlock
            && std::all_of (blockPeaks.end() - kDiedAwayBlocks, blockPeaks.end(), quiet))
            break;
    }
    const double near = note.peak * std::pow (10.0, -kNearPeakDb / 20.0);
    const auto isNear = [near] (double b) { return b >= near; };
    const auto first = std::find_if (blockPeaks.begin(), blockPeaks.end(), isNear);
    const auto last = std::find_if (blockPeaks.rbegin(), blockPeaks.rend(), isNear);
    note.reached = std::min (length, static_cast<int> (std::distance (blockPeaks.begin(), first) + 1) * kBlock);
    note.left = std::min (length, static_cast<int> (std::distance (last, blockPeaks.rend())) * kBlock);
    return note;
}

class FactoryPresetSound : public ptest::CleanFolders, public testing::WithParamInterface<FactoryPreset>
{
protected:
    // The preset's processor under a seed, in the "eco" or the "rq" revision,
    // loaded and activated once; null when the preset does not load.
    OndrixAudioProcessor* processorFor (std::uint32_t seed, bool rq = false)
    {
        auto& processor = processors[{ seed, rq }];
        if (processor == nullptr)
            processor = processorWith (GetParam(), seed, rq);
        return processor.get();
    }

    std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<OndrixAudioProcessor>> processors;
};

// The C of each octave plays the full note, which also tells how long the
// preset needs: every other key is held as long as the Cs took to come near
// their peaks (at most the full hold) and rendered as long as any of them stayed
// near it, or less once it has died away. FACTORY_KEY_STEP=<n> plays every n-th
// key from the lowest besides the Cs (the sanitizer trees play the Cs alone);
// FACTORY_SOAK=1 also plays the full note at every key under every seed at
// velocities 100 and 127, for a change to the presets. The loudest note goes to
// standard output as "[FactoryNotes] <peak dB> <bank>/<name>: ..." (read by
// tools/balance_factory_presets.sh).
TEST_P (FactoryPresetSound, PlaysFiniteAudibleNotesBelowFullScale)
{
    for (const auto seed : kSeeds)
        ASSERT_NE (processorFor (seed), nullptr);
    ASSERT_FLOAT_EQ (prig::raw (*processorFor (kSeeds[0]), "volume"), 0.7f);
    const int step = std::max (1, envInt ("FACTORY_KEY_STEP", 1));

    std::vector<Note> notes;
    const auto check = [&notes] (const Note& note, bool octave) {
        SCOPED_TRACE ("key " + std::to_string (note.key) + ", velocity " + std::to_string (note.velocity) + ", seed "
                      + std::to_string (note.seed));
        EXPECT_TRUE (note.finite);
        EXPECT_LT (measure::toDb (note.peak), kCeilingDb);
        if (octave && note.velocity == 127)
        {
            EXPECT_GT (measure::toDb (note.peak), kAudibleDb) << "barely audible";
        }
        notes.push_back (note);
    };

    int hold = 0, length = 0;
    for (int key = kLowestKey; key <= kHighestKey; key += 12)
    {
        const auto note = playNote (*processorFor (seedForKey (key)), key, 127, kFullHold, kFullLength, false);
        hold = std::max (hold, std::min (note.reached, kFullHold));
        length = std::max (length, note.left);
        check (note, true);
    }
    for (int key = kLowestKey; key <= kHighestKey; key += step)
        if (key % 12 != 0)
            check (playNote (*processorFor (seedForKey (key)), key, 127, hold, length, true), false);

    if (envInt ("FACTORY_SOAK", 0) != 0)
        for (const auto seed : kSeeds)
            for (const int velocity : { 100, 127 })
                for (int key = kLowestKey; key <= kHighestKey; key += step)
                    check (playNote (*processorFor (seed), key, velocity, kFullHold, kFullLength, false), key % 12 == 0);

    const auto loudest = std::max_element (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.peak < b.peak; });
    std::printf ("[FactoryNotes] %6.2f %s: key %d, velocity %d, seed %u, held %.2f s of %.2f s\n", measure::toDb (loudest->peak),
        presetName (GetParam()).c_str(), loudest->key, loudest->velocity, loudest->seed, loudest->hold / kRate,
        loudest->length / kRate);
}

// A phrase of eight notes struck one after another finds the filter, the
// transient stage and the effects still ringing from the note before, and the
// unit's drift moving each note's peak: under the same ceiling. Rolls (a fifth
// and a fourth apart, each note held 40 ms, one every 50 or 100 ms) and bass
// lines (the lowest key repeated, each note held 150 ms, one every 250 ms),
// each at a velocity, under a tolerance seed, in the "eco" revision (the
// default) or the "rq" one (4x oversampled). FACTORY_KEY_STEP above 1 plays the
// sparse rows alone: the rolls and one bass line, in the eco revision.
struct Phrase
{
    const char* what;
    std::array<int, 8> keys;
    double spacing, held; // seconds from note to note, and each note held
    int velocity;
    std::uint32_t seed;
    bool rq, sparse;
};

void PrintTo (const Phrase& p, std::ostream* os)
{
    *os << p.what << ", a note every " << static_cast<int> (p.spacing * 1000.0) << " ms, velocity " << p.velocity
        << ", seed " << p.seed << (p.rq ? ", rq" : "");
}

constexpr std::array<int, 8> kRollKeys { 48, 55, 60, 67, 48, 55, 60, 67 };
constexpr std::array<int, 8> kBassKeys { kLowestKey, kLowestKey, kLowestKey, kLowestKey, kLowestKey, kLowestKey,
    kLowestKey, kLowestKey };
constexpr double kPhraseTail = 0.3;
constexpr Phrase kPhrases[] {
    { "roll", kRollKeys, 0.05, 0.04, 100, kSeeds[0], false, true },
    { "roll", kRollKeys, 0.05, 0.04, 127, kSeeds[1], false, true },
    { "roll", kRollKeys, 0.1, 0.04, 100, kSeeds[2], false, true },
    { "roll", kRollKeys, 0.1, 0.04, 127, kSeeds[0], false, true },
    { "bass line", kBassKeys, 0.25, 0.15, 127, kSeeds[0], false, false },
    { "bass line", kBassKeys, 0.25, 0.15, 127, kSeeds[1], false, false },
    { "bass line", kBassKeys, 0.25, 0.15, 127, kSeeds[2], false, true },
    { "bass line", kBassKeys, 0.25, 0.15, 127, kSeeds[1], true, false },
    { "bass line", kBassKeys, 0.25, 0.15, 127, kSeeds[2], true, false },
};

// The loudest phrase goes to standard output as "[FactoryPhrases] <peak dB>
// <bank>/<name>: ..." (read by tools/balance_factory_presets.sh).
TEST_P (FactoryPresetSound, RepeatedNotePhrasesStayBelowFullScale)
{
    const bool sparse = envInt ("FACTORY_KEY_STEP", 1) > 1;
    double loudest = 0.0;
    const Phrase* loudestPhrase = nullptr;
    for (const auto& phrase : kPhrases)
    {
        if (sparse && ! phrase.sparse)
            continue;
        SCOPED_TRACE (testing::PrintToString (phrase));
        auto* processor = processorFor (phrase.seed, phrase.rq);
        ASSERT_NE (processor, nullptr);
        std::vector<prig::Event> events;
        const int step = static_cast<int> (phrase.spacing * kRate), held = static_cast<int> (phrase.held * kRate);
        for (std::size_t i = 0; i < phrase.keys.size(); ++i)
        {
            const int at = static_cast<int> (i) * step;
            events.push_back (prig::noteOn (at, phrase.keys[i], phrase.velocity));
            events.push_back (prig::noteOff (at + held, phrase.keys[i]));
        }
        processor->reset();
        const int length = static_cast<int> (phrase.keys.size()) * step + static_cast<int> (kPhraseTail * kRate);
        const auto out = prig::render (*processor, length, kBlock, events);
        double peak = 0.0;
        for (const auto& channel : out.channels)
        {
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float x) { return std::isfinite (x); }));
            peak = std::max (peak, measure::peak (channel));
        }
        EXPECT_LT (measure::toDb (peak), kCeilingDb);
        if (peak >= loudest)
            loudest = peak, loudestPhrase = &phrase;
    }
    ASSERT_NE (loudestPhrase, nullptr);
    std::printf ("[FactoryPhrases] %6.2f %s: %s\n", measure::toDb (loudest), presetName (GetParam()).c_str(),
        testing::PrintToString (*loudestPhrase).c_str());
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

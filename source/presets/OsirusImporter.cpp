#include "OsirusImporter.h"

#include "SysexImport.h"

#include <algorithm>
#include <cstdlib>

using sysex::known;
using sysex::setTreeParam;

namespace
{
// Single dump header after F0 00 20 33 01 and the device number.
constexpr std::uint8_t kSingleDump = 0x10;
constexpr std::size_t kDumpKindOffset = 6;
constexpr std::size_t kBankOffset = 7;
constexpr std::size_t kProgramOffset = 8;
constexpr std::size_t kDataOffset = 9;
// Distance from F0 to F7 of the two accepted forms.
constexpr std::size_t kShortFormSpan = 266;
constexpr std::size_t kLongFormSpan = 523;

constexpr std::size_t kNameOffset = 240;
constexpr std::size_t kNameLength = 10;

// The choice indices written by the conversion.
constexpr float kSyncOn = 1.0f;      // "Sync"
constexpr float kSyncOff = 2.0f;     // "Off"
constexpr float kDestDirect = 2.0f;  // "Direct"
constexpr float kRouteDirect = 1.0f; // "Direct"

// Oscillator semitone bytes are centred on 76 (that is, 64 + 12).
constexpr int kPitchCentre = 76;
constexpr int kMaxSemitones = 24;
constexpr int kCentre = 64;
constexpr float kBipolarSpan = 64.0f;

// Oscillator shape byte: spectral wave, then saw, then pulse.
constexpr int kShapeSawFrom = 43;
constexpr int kShapePulseFrom = 85;
constexpr int kWavePulseFrom = 3; // wave selections counted as bright (saw plus pulse)

// Oscillator B's extra wave (d[169] mode, d[170] level).
constexpr int kExtraModeFrom = 2;
constexpr int kExtraLevelFrom = 17;
constexpr int kExtraSaw = 2;
constexpr int kExtraPulse = 3;

// LFO 1 shapes: 2 saw, 3-5 pulse-like, anything else triangle.
constexpr int kLfoSaw = 2;
constexpr int kLfoPulseFirst = 3;
constexpr int kLfoPulseLast = 5;

// Effect selector d[112]: 1 and 5 upward delay, 2-4 reverb.
constexpr int kDelayMode = 1;
constexpr int kReverbFirst = 2;
constexpr int kReverbLast = 4;
constexpr int kDelayModesFrom = 5;

// The source's distortion curves to "distType" indices.
constexpr std::array<int, 7> kCurveMap { 0, 1, 2, 2, 3, 4, 5 };

// Ensemble and effect knob scales.
constexpr float kEnsRateMin = 10.0f;
constexpr float kEnsRateSpan = 110.0f;
constexpr float kEnsDepthSpan = 2400.0f;
constexpr float kPercent = 100.0f;
constexpr float kRevPreSpan = 170.0f;
constexpr float kRevFocusSpan = 50.0f;

bool isCapital (juce::juce_wchar c)
{
    return c >= 'A' && c <= 'Z';
}
} // namespace

//==============================================================================
juce::String OsirusImporter::nameFromBytes (const unsigned char* nameBytes, std::size_t length, int program)
{
    // Only printable ASCII is kept, so the bytes are read one by one: whatever a
    // UTF-8 reading would make of the others is dropped anyway.
    juce::String name;
    for (std::size_t i = 0; i < length && nameBytes[i] != 0x00; ++i)
        if (nameBytes[i] >= 0x20 && nameBytes[i] <= 0x7e)
            name += static_cast<char> (nameBytes[i]);
    name = name.trim();

    const int n = name.length();
    if (n >= 3 && isCapital (name[n - 1]) && isCapital (name[n - 2]) && ! isCapital (name[n - 3]))
        name = name.dropLastCharacters (2).trim();

    if (name.isEmpty())
        name = "Program " + juce::String (program + 1);
    return name;
}

std::vector<OsirusImporter::ParsedPatch> OsirusImporter::findAllPatches (const void* bytes, std::size_t size)
{
    std::vector<ParsedPatch> patches;
    if (bytes == nullptr)
        return patches;

    const auto* data = static_cast<const std::uint8_t*> (bytes);
    sysex::forEachMessage (data, size, [&] (const sysex::Span& message) {
        const std::size_t span = message.end - message.start;
        if (span != kShortFormSpan && span != kLongFormSpan)
            return;

        const std::uint8_t* m = data + message.start;
        if (m[1] != kFileSignature[1] || m[2] != kFileSignature[2] || m[3] != kFileSignature[3]
            || m[4] != kFileSignature[4] || m[kDumpKindOffset] != kSingleDump)
            return;

        ParsedPatch patch;
        patch.bank = m[kBankOffset];
        patch.program = m[kProgramOffset];
        patch.isLongForm = span == kLongFormSpan;
        std::copy (m + kDataOffset, m + kDataOffset + kParameterBytes, patch.data.begin());
        patch.name = nameFromBytes (patch.data.data() + kNameOffset, kNameLength, patch.program);
        patches.push_back (std::move (patch));
    });
    return patches;
}

juce::ValueTree OsirusImporter::buildPatchStateTree (const ParsedPatch& patch, const juce::ValueTree& base)
{
    if (! base.isValid())
        return {};
    auto tree = base.createCopy();
    applyMapping (patch, tree);
    return tree;
}

void OsirusImporter::applyMapping (const ParsedPatch& patch, juce::ValueTree& tree)
{
    const auto d = [&patch] (int k) { return static_cast<int> (patch.data[static_cast<std::size_t> (k)]); };
    const auto on = [&] (int k) { return d (k) != 0; };
    const auto flag = [] (bool value) { return value ? 1.0f : 0.0f; };
    const auto N = [&] (int k) { return std::min (static_cast<float> (d (k)) / 127.0f, 1.0f); };
    const auto semitones = [&] (int k) { return static_cast<float> (std::clamp (d (k) - kPitchCentre, -kMaxSemitones, kMaxSemitones)); };
    const auto set = [&tree] (const char* id, float value) { setTreeParam (tree, id, value); };

    set (known ("oscAFreq"), semitones (20));
    set (known ("oscBFreq"), semitones (25));
    set (known ("oscBFine"), N (26));
    set (known ("oscAPW"), N (18));
    set (known ("oscBPW"), N (23));

    // Oscillator A: the spectral range keeps the saw and adds the pulse for the brighter waves.
    {
        const int shape = d (17), wave = d (19);
        const bool spectral = shape < kShapeSawFrom;
        const bool pulseOnly = shape >= kShapePulseFrom;
        set (known ("oscASaw"), flag (! pulseOnly));
        set (known ("oscAPulse"), flag (pulseOnly || (spectral && wave >= kWavePulseFrom)));
    }

    // Oscillator B: as A, but a dull spectral wave is a triangle; its extra wave
    // and a sub oscillator louder than half its level add their own shapes.
    {
        const int shape = d (22), wave = d (24), extraMode = d (169), extraLevel = d (170);
        const int subLevel = d (34), subShape = d (35), levelB = d (36);
        bool saw = false, tri = false, pulse = false;
        if (shape < kShapeSawFrom)
        {
            saw = pulse = wave >= kWavePulseFrom;
            tri = wave < kWavePulseFrom;
        }
        else if (shape < kShapePulseFrom)
            saw = true;
        else
            pulse = true;

        if (extraMode >= kExtraModeFrom && extraLevel >= kExtraLevelFrom)
        {
            if (extraMode == kExtraSaw)
                saw = true;
            else if (extraMode == kExtraPulse)
                pulse = true;
            else
                tri = true;
        }

        if (subLevel > levelB / 2)
        {
            if (subShape != 0)
                tri = true;
            else
                pulse = true;
        }

        set (known ("oscBSaw"), flag (saw));
        set (known ("oscBTri"), flag (tri));
        set (known ("oscBPulse"), flag (pulse));
    }

    set (known ("oscBKbd"), flag (d (31) >= kCentre));
    set (known ("syncMode"), on (28) ? kSyncOn : kSyncOff);
    set (known ("mixOscA"), (1.0f - N (33)) * N (36));
    set (known ("mixOscB"), N (33) * N (36));
    set (known ("mixNoise"), N (37));
    set (known ("cutoff"), N (40));
    set (known ("resonance"), N (42));
    set (known ("filtEnvAmt"), N (44));
    set (known ("filtKbdAmount"), static_cast<float> (std::abs (d (46) - kCentre)) / kBipolarSpan);
    set (known ("filtAttack"), N (54));
    set (known ("filtDecay"), N (55));
    set (known ("filtSustain"), N (56));
    set (known ("filtRelease"), N (58));
    set (known ("ampAttack"), N (59));
    set (known ("ampDecay"), N (60));
    set (known ("ampSustain"), N (61));
    set (known ("ampRelease"), N (63));
    set (known ("lfoFreq"), N (67));

    // The selected LFO wave on and the other two off, so the converted sound
    // never keeps waves from whatever sound was loaded before.
    {
        const int shape = d (68);
        const bool saw = shape == kLfoSaw;
        const bool pulse = shape >= kLfoPulseFirst && shape <= kLfoPulseLast;
        set (known ("lfoSaw"), saw ? 1.0f : 0.0f);
        set (known ("lfoTri"), ! saw && ! pulse ? 1.0f : 0.0f);
        set (known ("lfoPulse"), pulse ? 1.0f : 0.0f);
    }

    set (known ("mmOscBAmt"), N (27));
    set (known ("mmOscBRoute"), kRouteDirect);
    if (on (27))
        set (known ("mmToOscAFreq"), kDestDirect);

    // LFO 1 to osc A pitch, osc B pitch, osc A width and cutoff (bipolar bytes):
    // the deepest sets the amount, and every target at least half as deep is routed.
    {
        struct Target
        {
            int byte;
            const char* id;
        };
        constexpr Target targets[] { { 74, known ("mmToOscAFreq") }, { 75, known ("mmToOscBFreq") },
            { 76, known ("mmToOscAPw") }, { 78, known ("mmToFilter") } };
        int deepest = 0;
        for (const auto& t : targets)
            deepest = std::max (deepest, std::abs (d (t.byte) - kCentre));
        if (deepest > 0)
        {
            set (known ("mmLfoAmt"), static_cast<float> (deepest) / kBipolarSpan);
            set (known ("mmLfoRoute"), kRouteDirect);
            for (const auto& t : targets)
                if (2 * std::abs (d (t.byte) - kCentre) >= deepest)
                    set (t.id, kDestDirect);
        }
    }

    set (known ("glide"), N (5));
    set (known ("ensemble"), flag (on (105)));
    set (known ("ensRate"), kEnsRateMin + kEnsRateSpan * N (106));
    set (known ("ensDepth"), kEnsDepthSpan * N (107));

    const int effect = d (112);
    set (known ("dlyOn"), flag (effect == kDelayMode || effect >= kDelayModesFrom));
    set (known ("dlyTime"), kPercent * N (114));
    set (known ("dlyRegen"), kPercent * N (115));
    set (known ("dlyMod"), kPercent * N (119));
    set (known ("dlySpread"), kPercent * N (117));
    set (known ("dlyMix"), kPercent * N (113));
    set (known ("revOn"), flag (effect >= kReverbFirst && effect <= kReverbLast));
    set (known ("revPre"), kRevPreSpan * N (114));
    set (known ("revDecay"), kPercent * N (116));
    set (known ("revFocus"), kRevFocusSpan * (1.0f - N (118)));
    set (known ("revMix"), kPercent * N (113));

    set (known ("distOn"), flag (on (228)));
    set (known ("distAmt"), kPercent * N (229));
    if (on (228))
        set (known ("distType"), static_cast<float> (kCurveMap[static_cast<std::size_t> (std::min (d (228), 6))]));

    // A global parameter: dropped again before the preset is written.
    set (known ("volume"), N (91));

    set (known ("fxOn"), 1.0f);
    for (const char* id : { known ("resqOn"), known ("analogOn"), known ("procOn"), known ("arpOn"), known ("glideAuto") })
        set (id, 0.0f);
    set (known ("vintageAmount"), 1.0f);
}

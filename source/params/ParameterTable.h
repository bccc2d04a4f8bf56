#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The instrument's 94 parameters, in host order. Everything that names a
// parameter (the processor, the effect hand-off, presets, importers, MIDI learn,
// the relay, the editor, the CLAP layer) reads IDs, ranges, defaults, choice
// lists, texts and the global flag from this one table. The IDs and positions
// are persistent keys: saved host state, preset files and the MIDI-learn file
// refer to them, so no entry may ever be renamed, moved or re-ranged.
namespace params
{
enum class Kind : std::uint8_t
{
    floatParam,  // a knob, raw value in its own units
    switchParam, // raw 0 or 1
    choiceParam  // raw value is the index into the list
};

// Which value-to-text / text-to-value pair a float uses (the processor's
// ParameterText.h). Switches and choices always use the framework's own pair
// (standard).
enum class Text : std::uint8_t
{
    standard,
    semis,
    pct,
    lfoHz,
    ensRate,
    ensDepth
};

struct ChoiceList
{
    const char* const* texts = nullptr;
    int size = 0;

    constexpr const char* operator[] (int index) const { return texts[index]; }
};

struct ParameterInfo
{
    // Both view string literals, so data() is also a null-terminated C string.
    std::string_view id;   // persistent key
    std::string_view name; // what the host shows
    Kind kind;
    float start; // choices: 0 .. size - 1, switches: 0 .. 1
    float end;
    float step; // 0: continuous
    float skew;
    float defaultValue; // raw: units for floats, 0/1 for switches, index for choices
    ChoiceList choices; // empty unless kind is choiceParam
    Text text;
    bool global; // belongs to the instance, never stored in or read from a preset
    // Globals only: where the parameter comes in the list of globals whose current
    // values a preset load puts back (kGlobalIds). A state saved after a load
    // lists them in that order, so the order is part of the state's bytes.
    std::uint8_t globalOrder;
};

//==============================================================================
inline constexpr const char* kSyncModeChoices[] { "Sync Wide", "Sync", "Off" };
inline constexpr const char* kRouteChoices[] { "Wheel", "Direct" };
// "Off" sits at index 1, not 0.
inline constexpr const char* kDestinationChoices[] { "Wheel", "Off", "Direct", "Both" };
inline constexpr const char* kArpDirectionChoices[] { "Up", "Up-Down", "Down" };
// The number of octaves is 3 - index.
inline constexpr const char* kArpOctaveChoices[] { "3", "2", "1" };
// Same order as ondsync::kDivisionBeats.
inline constexpr const char* kArpClockChoices[] {
    "1 BAR", "1/2 D", "1/2", "1/4 D", "1/2 T", "1/4", "1/8 D", "1/4 T", "1/8", "1/16 D",
    "1/8 T", "1/16", "1/32 D", "1/16 T", "1/32", "1/64 D", "1/32 T", "1/64", "1/64 T"
};
inline constexpr const char* kDistTypeChoices[] { "Hard Clip", "Vintage", "Distortion", "Wavefolder", "Overdrive", "LoFi" };
inline constexpr const char* kAnalogModeChoices[] { "Sweet", "Breakup", "Warm", "Thick" };

namespace detail
{
// Whether a parameter belongs to the sound (local) or to the instance (global,
// with its place in kGlobalIds).
struct Scope
{
    bool global = false;
    std::uint8_t order = 0;
};

inline constexpr Scope local {};

constexpr Scope global (std::uint8_t order)
{
    return { true, order };
}

// A 0 .. 1 knob shown as 0.00 .. 100.00.
constexpr ParameterInfo pct (const char* id, const char* name, float def, Scope scope = local)
{
    return { id, name, Kind::floatParam, 0.0f, 1.0f, 0.0f, 1.0f, def, {}, Text::pct, scope.global, scope.order };
}

constexpr ParameterInfo number (const char* id, const char* name, float start, float end, float step,
    float def, Text text = Text::standard, float skew = 1.0f)
{
    return { id, name, Kind::floatParam, start, end, step, skew, def, {}, text, false, 0 };
}

// The effect knobs: 0 .. end in half steps, standard text.
constexpr ParameterInfo fxKnob (const char* id, const char* name, float end, float def, float skew = 1.0f)
{
    return number (id, name, 0.0f, end, 0.5f, def, Text::standard, skew);
}

constexpr ParameterInfo toggle (const char* id, const char* name, bool def, Scope scope = local)
{
    return { id, name, Kind::switchParam, 0.0f, 1.0f, 1.0f, 1.0f, def ? 1.0f : 0.0f, {}, Text::standard,
        scope.global, scope.order };
}

template <int N>
constexpr ParameterInfo choice (const char* id, const char* name, const char* const (&texts)[N], int def)
{
    return { id, name, Kind::choiceParam, 0.0f, float (N - 1), 1.0f, 1.0f, float (def), { texts, N },
        Text::standard, false, 0 };
}
} // namespace detail

inline constexpr int kNumParameters = 94;

inline constexpr std::array<ParameterInfo, kNumParameters> kParameters { {
    detail::number ("oscAFreq", "Osc A Freq", -24.0f, 24.0f, 0.0f, 0.0f, Text::semis),
    detail::toggle ("oscASaw", "Osc A Saw", true),
    detail::toggle ("oscAPulse", "Osc A Pulse", false),
    detail::pct ("oscAPW", "Osc A PW", 0.5f),
    detail::choice ("syncMode", "Sync Mode", kSyncModeChoices, 2),
    detail::number ("oscBFreq", "Osc B Freq", -24.0f, 24.0f, 1.0f, 0.0f, Text::semis),
    detail::number ("oscBFine", "Osc B Fine", -1.0f, 1.0f, 0.0f, 0.0f, Text::semis),
    detail::toggle ("oscBTri", "Osc B Tri", false),
    detail::toggle ("oscBSaw", "Osc B Saw", true),
    detail::toggle ("oscBPulse", "Osc B Pulse", false),
    detail::pct ("oscBPW", "Osc B PW", 0.5f),
    detail::toggle ("oscBLo", "Osc B Lo Freq", false),
    detail::toggle ("oscBKbd", "Osc B Kbd", true),
    detail::pct ("mixOscA", "Mix Osc A", 0.7f),
    detail::pct ("mixOscB", "Mix Osc B", 0.5f),
    detail::pct ("mixNoise", "Mix Noise", 0.0f),
    detail::pct ("cutoff", "Cutoff", 0.55f),
    detail::pct ("resonance", "Resonance", 0.1f),
    detail::pct ("filtEnvAmt", "Filter Env Amt", 0.45f),
    detail::pct ("filtKbdAmount", "Filter Kbd Amt", 0.75f),
    detail::pct ("filtAttack", "Filter Attack", 0.1f),
    detail::pct ("filtDecay", "Filter Decay", 0.5f),
    detail::pct ("filtSustain", "Filter Sustain", 0.3f),
    detail::pct ("filtRelease", "Filter Release", 0.35f),
    detail::pct ("ampAttack", "Amp Attack", 0.05f),
    detail::pct ("ampDecay", "Amp Decay", 0.5f),
    detail::pct ("ampSustain", "Amp Sustain", 0.8f),
    detail::pct ("ampRelease", "Amp Release", 0.35f),
    detail::pct ("volume", "Volume", 0.7f, detail::global (0)),
    detail::pct ("glide", "Glide", 0.0f),
    detail::toggle ("glideAuto", "Glide Auto", false),
    detail::number ("masterTune", "Master Tune", -2.0f, 2.0f, 0.0f, 0.0f, Text::semis),
    detail::pct ("vintageAmount", "Vintage", 1.0f),
    detail::number ("lfoFreq", "LFO Freq", 0.0f, 1.0f, 0.0f, 0.3f, Text::lfoHz),
    detail::toggle ("lfoTri", "LFO Tri", true),
    detail::toggle ("lfoSaw", "LFO Saw", false),
    detail::toggle ("lfoPulse", "LFO Pulse", false),
    detail::pct ("mmFilEnvAmt", "Mod Fil Env Amt", 0.0f),
    detail::choice ("mmFilEnvRoute", "Mod Fil Env Route", kRouteChoices, 0),
    detail::pct ("mmOscBAmt", "Mod Osc B Amt", 0.0f),
    detail::choice ("mmOscBRoute", "Mod Osc B Route", kRouteChoices, 0),
    detail::pct ("mmLfoAmt", "Mod LFO Amt", 0.0f),
    detail::choice ("mmLfoRoute", "Mod LFO Route", kRouteChoices, 0),
    detail::choice ("mmToOscAFreq", "Mod To Osc A Freq", kDestinationChoices, 1),
    detail::choice ("mmToOscAPw", "Mod To Osc A PW", kDestinationChoices, 1),
    detail::choice ("mmToOscBFreq", "Mod To Osc B Freq", kDestinationChoices, 1),
    detail::choice ("mmToOscBPw", "Mod To Osc B PW", kDestinationChoices, 1),
    detail::choice ("mmToFilter", "Mod To Filter", kDestinationChoices, 1),
    detail::pct ("modWheel", "Mod Wheel", 0.0f),
    detail::pct ("aftertouch", "Aftertouch", 0.0f, detail::global (2)),
    detail::toggle ("arpOn", "Arp On", false),
    detail::choice ("arpDirection", "Arp Direction", kArpDirectionChoices, 0),
    detail::choice ("arpOctaves", "Arp Octaves", kArpOctaveChoices, 2),
    detail::choice ("arpClockDiv", "Arp Clock", kArpClockChoices, 11),
    detail::toggle ("oscATri", "Osc A Tri", false),
    detail::toggle ("aged", "Aged", false, detail::global (5)),
    detail::toggle ("vxEnv", "VX Env", false, detail::global (3)),
    detail::toggle ("rq", "RQ", false, detail::global (1)),
    detail::toggle ("fxOn", "Effects On", true),
    detail::toggle ("lfoBpmSync", "BPM Sync", true),
    detail::toggle ("revOn", "Reverb On", false),
    detail::fxKnob ("revPre", "Reverb Pre-Delay", 170.0f, 0.0f),
    detail::fxKnob ("revDecay", "Reverb Decay", 100.0f, 50.0f),
    detail::fxKnob ("revMix", "Reverb Mix", 100.0f, 30.0f),
    detail::toggle ("dlyOn", "Delay On", false),
    detail::fxKnob ("dlySpread", "Delay Spread", 100.0f, 0.0f),
    detail::fxKnob ("dlyTime", "Delay Time", 100.0f, 30.0f),
    detail::fxKnob ("dlyRegen", "Delay Regen", 100.0f, 40.0f),
    detail::fxKnob ("dlyMix", "Delay Mix", 100.0f, 30.0f, 0.5f),
    detail::fxKnob ("dlyMod", "Delay Modulation", 100.0f, 0.0f),
    detail::toggle ("resqOn", "EQ On", false),
    detail::fxKnob ("resqBassF", "Bass Freq", 100.0f, 25.0f),
    detail::fxKnob ("resqBassA", "Bass Gain", 100.0f, 50.0f),
    detail::fxKnob ("resqMidF", "Mid Freq", 100.0f, 50.0f),
    detail::fxKnob ("resqMidA", "Mid Gain", 100.0f, 50.0f),
    detail::fxKnob ("resqHighF", "High Freq", 100.0f, 75.0f),
    detail::fxKnob ("resqHighA", "High Gain", 100.0f, 50.0f),
    detail::toggle ("distOn", "Distortion On", false),
    detail::choice ("distType", "Distortion Type", kDistTypeChoices, 0),
    detail::fxKnob ("distAmt", "Distortion Amount", 100.0f, 20.0f),
    detail::fxKnob ("distTone", "Distortion Tone", 100.0f, 100.0f),
    detail::fxKnob ("distRate", "Distortion Rate", 100.0f, 0.0f),
    detail::fxKnob ("distCrush", "Distortion Crush", 100.0f, 0.0f),
    detail::toggle ("procOn", "Process On", false),
    detail::fxKnob ("procWidth", "Process Width", 100.0f, 50.0f),
    detail::number ("procTrans", "Process Transient", -12.0f, 12.0f, 0.1f, 0.0f),
    detail::toggle ("analogOn", "Analog On", false),
    detail::choice ("analogMode", "Analog Mode", kAnalogModeChoices, 0),
    detail::fxKnob ("analogDrive", "Analog Drive", 100.0f, 50.0f),
    detail::toggle ("ensemble", "Ensemble", false),
    detail::number ("ensRate", "Ensemble Rate", 10.0f, 120.0f, 1.0f, 65.0f, Text::ensRate),
    detail::number ("ensDepth", "Ensemble Depth", 0.0f, 2400.0f, 10.0f, 1200.0f, Text::ensDepth),
    detail::toggle ("eco", "Eco", true, detail::global (4)),
    detail::fxKnob ("revFocus", "Reverb Focus", 100.0f, 50.0f),
} };

//==============================================================================
// Position of a parameter in host order (also its relay slot and MIDI-learn
// index), or -1 for an unknown ID.
constexpr int indexOf (std::string_view id) noexcept
{
    for (int i = 0; i < kNumParameters; ++i)
        if (id == kParameters[static_cast<std::size_t> (i)].id)
            return i;
    return -1;
}

// The table entry for an ID, or nullptr.
constexpr const ParameterInfo* find (std::string_view id) noexcept
{
    const int index = indexOf (id);
    return index < 0 ? nullptr : &kParameters[static_cast<std::size_t> (index)];
}

// True for the six parameters that belong to the instance, not to the sound
// (never written into a preset, never taken from one).
constexpr bool isGlobal (std::string_view id) noexcept
{
    // By index, not by pointer: g++'s undefined-behaviour checks make a pointer
    // compared with nullptr non-constant, and static_asserts use this.
    const int index = indexOf (id);
    return index >= 0 && kParameters[static_cast<std::size_t> (index)].global;
}

// The instance's own parameters (flagged global), in the order a preset load puts
// their current values back.
inline constexpr int kNumGlobalParameters = [] {
    int n = 0;
    for (const auto& p : kParameters)
        n += p.global ? 1 : 0;
    return n;
}();

inline constexpr std::array<const char*, kNumGlobalParameters> kGlobalIds = [] {
    std::array<const char*, kNumGlobalParameters> ids {};
    for (const auto& p : kParameters)
        if (p.global)
            ids[p.globalOrder] = p.id.data();
    return ids;
}();

// The 32-bit identity the host sees for a parameter: h = 31 h + c over the ID's
// characters, from h = 0, wrapping. IDs are plain ASCII (checked in
// ParameterTable.cpp), so whether c is read signed or unsigned never matters.
constexpr std::uint32_t hostId (std::string_view id) noexcept
{
    std::uint32_t h = 0;
    for (const char c : id)
        h = 31u * h + static_cast<std::uint32_t> (static_cast<unsigned char> (c));
    return h;
}
} // namespace params

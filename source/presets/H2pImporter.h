#pragma once

#include "ParameterTable.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>

// The knob curves that carry a Repro-5 setting over to the Repro-1 knob position
// that sounds the same. Each axis lists six knob positions; the value tables give
// what the knob does at those positions on each model (decay times in seconds,
// LFO rates in hertz).
namespace repro5
{
inline constexpr std::array<double, 6> kFiltDecKnob { 50, 60, 70, 80, 90, 100 };
inline constexpr std::array<double, 6> kFiltDecR5 { 0.094, 0.2813, 0.8269, 2.4166, 7.0497, 20.5519 };
inline constexpr std::array<double, 6> kFiltDecR1 { 0.0426, 0.1135, 0.2902, 0.7335, 1.8462, 4.6402 };

inline constexpr std::array<double, 6> kLfoKnob { 0, 20, 40, 60, 80, 100 };
inline constexpr std::array<double, 6> kDecR5 { 0.005, 0.005, 0.025, 0.185, 1.17, 8.905 };
inline constexpr std::array<double, 6> kDecR1 { 0.005, 0.005, 0.02, 0.105, 0.66, 4.02 };
inline constexpr std::array<double, 6> kLfoR5 { 0.068, 0.114, 0.456, 1.747, 6.696, 25.966 };
inline constexpr std::array<double, 6> kLfoR1 { 0.069, 0.182, 0.638, 2.182, 7.852, 27.937 };
} // namespace repro5

namespace h2p
{
struct FxRange
{
    const char* id;
    double min;
    double max;
};

// An effect parameter's row, its range read from the parameter table.
constexpr FxRange fxRow (const char* id)
{
    const auto* info = params::find (id);
    return { id, double (info->start), double (info->end) };
}
} // namespace h2p

// Converts Repro-1 and Repro-5 text presets (".h2p") into this instrument's
// parameter state. Static functions only; every call stands on its own.
//
// The text: a model marker line "#AM=<model>" within the first 4,096
// characters; section headers "#cm=<name>"; "key=value" lines (lines before the
// first header belong to "main"); the data ends at a line beginning "$$$$".
// Other lines beginning "#" or "//", blank lines and lines without "=" are
// skipped. Values are decimal numbers written as text.
//
// Outside input: a file is read up to kMaxFileBytes (presets are a few
// kilobytes; anything beyond is never looked at), bytes that are not UTF-8 read
// as U+FFFD, a UTF-8 byte-order mark is skipped, and a value that is not a finite
// number counts as absent, so nothing non-finite reaches a parameter.
class H2pImporter
{
public:
    // Result::model.
    static constexpr int kNotConvertible = 0;
    static constexpr int kRepro1 = 1;
    static constexpr int kRepro5 = 2;

    struct Result
    {
        bool ok = false;      // the conversion succeeded and the output XML is complete
        juce::String message; // for the user when ok is false; empty on success
        int model = kNotConvertible;
        juce::String presetName; // the file's name without its extension
        juce::String source;     // the model text after "#AM=" (empty when there is none)
        int mapped = 0;          // parameters written into the output XML
    };

    // Section name -> key -> value text, searched by exact, case-sensitive text.
    using Section = std::map<juce::String, juce::String>;
    using SectionMap = std::map<juce::String, Section>;

    // One effect parameter's range in its own units.
    using FxRange = h2p::FxRange;

    // How much of a file is read at most. Presets hold their values in the first
    // few kilobytes; the bound keeps a huge file from filling memory.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    // The model marker must start within this many characters.
    static constexpr int kMarkerSearchChars = 4096;

    //==========================================================================
    // The model text of the file's marker line, trimmed, or empty when the file
    // cannot be opened or has no marker line within its first 4,096 characters.
    static juce::String describeSource (const juce::File& file);

    // The value stored under key in section, read as a number; the fallback when
    // the section or key is missing or the text reads as NaN or an infinity.
    // Text that does not begin with a number reads as 0.
    static double valueOf (const SectionMap& sections, const juce::String& section, const juce::String& key,
        double fallback);

    // Reads a Repro-1 or Repro-5 preset and, on success, sets out to the XML of
    // base (root "PARAMETERS", one "PARAM" per parameter) with 76 parameters
    // written: 48 of the synthesizer, "volume" among them, and 28 of the effects.
    // Reading failures leave out as it was; an invalid base empties it.
    static Result convert (const juce::File& file, const juce::ValueTree& base, std::unique_ptr<juce::XmlElement>& out);

    //==========================================================================
    // The same steps on a file's bytes already in memory (no size bound applied
    // here), for callers that hold the bytes and for the fuzz target.
    static juce::String describeSource (const void* data, std::size_t size);
    static SectionMap readSections (const void* data, std::size_t size);
    static Result convert (const void* data, std::size_t size, const juce::String& presetName,
        const juce::ValueTree& base, std::unique_ptr<juce::XmlElement>& out);

    //==========================================================================
    // The effect parameters and their ranges, taken from the parameter table at
    // compile time (an unknown id does not compile). Searched in this order.
    static constexpr std::array<FxRange, 34> kFxRanges { {
        h2p::fxRow ("fxOn"),
        h2p::fxRow ("dlyOn"),
        h2p::fxRow ("revOn"),
        h2p::fxRow ("distOn"),
        h2p::fxRow ("resqOn"),
        h2p::fxRow ("procOn"),
        h2p::fxRow ("analogOn"),
        h2p::fxRow ("ensemble"),
        h2p::fxRow ("dlyTime"),
        h2p::fxRow ("dlyRegen"),
        h2p::fxRow ("dlyMix"),
        h2p::fxRow ("dlyMod"),
        h2p::fxRow ("dlySpread"),
        h2p::fxRow ("revPre"),
        h2p::fxRow ("revDecay"),
        h2p::fxRow ("revFocus"),
        h2p::fxRow ("revMix"),
        h2p::fxRow ("distType"),
        h2p::fxRow ("distAmt"),
        h2p::fxRow ("distTone"),
        h2p::fxRow ("distRate"),
        h2p::fxRow ("distCrush"),
        h2p::fxRow ("resqBassF"),
        h2p::fxRow ("resqMidF"),
        h2p::fxRow ("resqHighF"),
        h2p::fxRow ("resqBassA"),
        h2p::fxRow ("resqMidA"),
        h2p::fxRow ("resqHighA"),
        h2p::fxRow ("procWidth"),
        h2p::fxRow ("procTrans"),
        h2p::fxRow ("analogMode"),
        h2p::fxRow ("analogDrive"),
        h2p::fxRow ("ensRate"),
        h2p::fxRow ("ensDepth"),
    } };

    // Scale (p, q) of a modulation amount by which of oscillator B's waveforms are
    // on (saw 1 + triangle 2 + pulse 4): p for a pitch target, q for the others,
    // their geometric mean for both. Keeps a carried-over modulation depth close
    // to what the source preset sounded like.
    static constexpr std::array<std::array<double, 2>, 8> kOscBModScale { {
        { 1.0, 1.0 },
        { 0.5586, 0.618 },
        { 0.6651, 0.6492 },
        { 0.7497, 0.8011 },
        { 0.4844, 0.4691 },
        { 0.1336, 0.1572 },
        { 0.8598, 0.6961 },
        { 0.3742, 0.415 },
    } };

    H2pImporter() = delete;
};

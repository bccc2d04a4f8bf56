/*
 * Turns the text of a Repro-1 or Repro-5 preset into this instrument's parameter XML. convert
 * first reads the model marker from the head of the bytes. It then splits the whole text into
 * section, key and value strings, copies the base state's XML, and overwrites parameters in that
 * copy through a Writer, which counts each write into Result::mapped. writeSynth and writeEffects
 * read values only through a Getter that wraps valueOf, so a missing key or non-finite text yields
 * that call's fallback. Repro-5 values pass through offsets and knobCurve before they are written.
 */
#include "H2pImporter.h"

#include "FileInput.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace
{
// Both prefixes are matched case-sensitively at the start of a line. Marker lines are not trimmed
// first, so the marker must begin in the first column; header lines are trimmed.
constexpr const char* kMarkerPrefix = "#AM=";
constexpr const char* kHeaderPrefix = "#cm=";
// readSections stops at the first trimmed line that begins with this, and nothing after it is
// read.
constexpr const char* kEndOfData = "$$$$";
constexpr const char* kFirstSection = "main";
constexpr const char* kRepro1Source = "Repro-1";
constexpr const char* kRepro5Source = "Repro-5";
constexpr const char* kParamTag = "PARAM";

// The marker search reads at most this many bytes: a byte-order mark, then four
// bytes for each character (no UTF-8 sequence is longer, and a stray byte reads
// as one character).
constexpr std::size_t kUtf8BomBytes = 3;
// With kMarkerSearchChars at 4096, this is 3 + 16384 = 16387 bytes.
constexpr std::size_t kMarkerScanBytes = kUtf8BomBytes + 4 * static_cast<std::size_t> (H2pImporter::kMarkerSearchChars);

// The bytes as text, up to the first zero byte: a leading UTF-8 byte-order mark
// is skipped and every byte that does not belong to a well-formed UTF-8 sequence
// reads as U+FFFD, so the framework only ever sees valid UTF-8.
juce::String decodeText (const void* data, std::size_t size)
{
    // The mark is skipped only when at least three bytes are present, so shorter input is decoded
    // from its first byte.
    const auto* bytes = static_cast<const char*> (data);
    std::size_t pos = 0;
    if (size >= kUtf8BomBytes && std::string_view (bytes, kUtf8BomBytes) == "\xef\xbb\xbf")
        pos = kUtf8BomBytes;
    const std::string_view text (bytes + pos, size - pos);
    // find returns npos when there is no zero byte, and substr then keeps the whole text. For
    // example, "A\0B" decodes as "A".
    return filein::validText (text.substr (0, text.find ('\0')));
}

// At most maxBytes of the file; nothing when it is not a regular file (a pipe
// is never waited for) or cannot be read.
juce::MemoryBlock readAtMost (const juce::File& file, std::size_t maxBytes)
{
    // The bytes are moved out of the local result rather than copied.
    auto contents = filein::read (file, maxBytes, filein::Overflow::truncate);
    return std::move (contents.bytes);
}

//==============================================================================
//==============================================================================
double clampTo (double x, double lo, double hi)
{
    // For example, clampTo (31, -24, 24) gives 24 and clampTo (-3, 0, 100) gives 0.
    return x < lo ? lo : std::min (x, hi);
}

double on (double x)
{
    // The threshold is strict, so a stored 0.5 reads as off.
    return x > 0.5 ? 1.0 : 0.0;
}

double pct (double x)
{
    // Converts a 0..100 percentage to 0..1 and clamps it: 37 gives 0.37, 150 gives 1 and -5 gives
    // 0.
    const double scaled = x * 0.01;
    return scaled < 0.0 ? 0.0 : std::min (scaled, 1.0);
}

// Carries a Repro-5 knob position over to the Repro-1 knob position whose
// table value is the same: along the Repro-5 curve to a value, back through the
// Repro-1 curve to a position. Logarithmic curves interpolate log values.
double knobCurve (double v, const std::array<double, 6>& knob, const std::array<double, 6>& r5,
    const std::array<double, 6>& r1, bool logarithmic)
{
    constexpr std::size_t last = 5;
    constexpr double kFlatSegment = 1e-12;
    const auto axis = [logarithmic] (double value) { return logarithmic ? std::log (value) : value; };

    // Positions outside the knob axis are held at its ends, so a filter decay below 50 is read as
    // 50.
    const double k = clampTo (v, knob[0], knob[last]);
    std::size_t i = 0;
    // The strict comparison keeps a position that equals a knob point in the lower segment. The
    // limit keeps i + 1 within the table.
    while (i < last - 1 && k > knob[i + 1])
        ++i;
    const double t = (k - knob[i]) / (knob[i + 1] - knob[i]);
    const double y = axis (r5[i]) + (axis (r5[i + 1]) - axis (r5[i])) * t;

    // A value beyond either end of the Repro-1 table maps to that end of the knob.
    if (y <= axis (r1[0]))
        return knob[0];
    if (y >= axis (r1[last]))
        return knob[last];

    std::size_t j = 0;
    while (j < last - 1 && y > axis (r1[j + 1]))
        ++j;
    const double width = axis (r1[j + 1]) - axis (r1[j]);
    // A linear segment of zero width gives u = 0, the segment's start, instead of a division by
    // zero. Trace for ampDecay 60: i = 2, t = 1, y = 0.185, j = 3, u = 0.08 / 0.555 ≈ 0.144, so
    // the result is about 62.9.
    const double u = (! logarithmic && width <= kFlatSegment) ? 0.0 : (y - axis (r1[j])) / width;
    return knob[j] + (knob[j + 1] - knob[j]) * u;
}

// Linear search over the 34 rows with exact string comparison. Synthesizer ids give nullptr.
const H2pImporter::FxRange* findFxRange (const juce::String& id)
{
    for (const auto& row : H2pImporter::kFxRanges)
        if (id == row.id)
            return &row;
    return nullptr;
}

// Updates the first PARAM child whose id matches; the tag is compared case-insensitively and the
// id exactly. When the base has no such child, a new one is appended, so the base need not list
// every parameter.
void setParam (juce::XmlElement& xml, const juce::String& id, double value)
{
    for (auto* child : xml.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (kParamTag) && child->getStringAttribute ("id") == id)
        {
            child->setAttribute ("value", value);
            return;
        }
    }
    auto* child = xml.createNewChildElement (kParamTag);
    child->setAttribute ("id", id);
    child->setAttribute ("value", value);
}

// The two write paths of one conversion: synthesizer values as computed, effect
// values limited to their row of kFxRanges. Both count what they write.
struct Writer
{
    juce::XmlElement& xml;
    // Refers to Result::mapped, so the counts land directly in the result that convert returns.
    int& mapped;

    // Refuses any id that is in kFxRanges. It writes nothing for it and does not count it, so
    // effect values can only go through putFx.
    void put (const char* id, double value)
    {
        if (findFxRange (id) != nullptr)
        {
            std::fprintf (stderr, "[H2pImporter] BUG: '%s' is an FX parameter (raw units); use putFx\n", id);
            return;
        }
        setParam (xml, id, value);
        ++mapped;
    }

    void putFx (const char* id, double value)
    {
        const auto* row = findFxRange (id);
        if (row == nullptr)
        {
            std::fprintf (stderr, "[H2pImporter] BUG: unknown FX parameter '%s' (not in kFxRanges)\n", id);
            return;
        }
        // Values below the row's min take min, and values above its max take max. An id missing
        // from kFxRanges is reported and neither written nor counted.
        setParam (xml, id, value < row->min ? row->min : std::min (value, row->max));
        ++mapped;
    }
};

using Getter = std::function<double (const char* section, const char* key, double fallback)>;

// Scales a modulation amount by oscillator B's waveform mix.
double oscBModAmount (const Getter& get, double amount, bool toPitch, bool toOther)
{
    // Zero or negative amounts skip the scaling and are returned unchanged.
    if (amount <= 0.0)
        return amount;
    // The waveform bits form the table index. For example, saw and pulse on give 1 + 4 = 5, so p =
    // 0.1336 and q = 0.1572.
    const auto index = static_cast<std::size_t> (on (get ("OscB", "SawOn", 0)) + 2 * on (get ("OscB", "TriOn", 0))
                                                 + 4 * on (get ("OscB", "RectOn", 0)));
    const auto [p, q] = H2pImporter::kOscBModScale[index];
    double scale = 1.0;
    if (toPitch && toOther)
        scale = std::sqrt (p * q);
    else if (toPitch)
        scale = p;
    else if (toOther)
        scale = q;
    // With neither target set, the scale stays 1. For example, amount 0.8 with a pitch target only
    // and index 5 gives 0.8 × 0.1336 ≈ 0.107.
    return clampTo (amount * scale, 0.0, 1.0);
}

//==============================================================================
// Choice indices of the modulation section.
constexpr double kRouteWheel = 0, kRouteDirect = 1;
constexpr double kDestWheel = 0, kDestOff = 1, kDestDirect = 2, kDestBoth = 3;
constexpr double kSyncOn = 1, kSyncOff = 2;

// A destination fed by a direct source (first) and a wheel source (second).
double destination (bool direct, bool wheel)
{
    // Maps the pair as follows: both sources give 3, direct only gives 2, wheel only gives 0, and
    // neither gives 1.
    if (direct && wheel)
        return kDestBoth;
    if (direct)
        return kDestDirect;
    return wheel ? kDestWheel : kDestOff;
}

// The filter's cutoff scale differs between the models: the Repro-5 cutoff sits
// 20 knob units higher, and the envelope makes up for a cutoff pushed past
// either end of the knob.
constexpr double kRepro5CutoffOffset = 20;
constexpr double kRepro5EnvScale = 0.8410671649538047;
constexpr double kRepro5EnvCorrection = -0.0974;
constexpr double kRepro5EnvCorrectionScale = 0.09632999999999999;
constexpr double kRepro5ResonanceOffset = 3.5;
// A Repro-5 LFO range whose upper limit does not exceed its lower one is fixed:
// the LFO goes straight to its targets.
constexpr double kLimitEpsilon = 0.000001;

void writeSynth (Writer& w, const Getter& get, int model)
{
    // Any model other than kRepro5 takes the Repro-1 path; convert passes only kRepro1 or kRepro5.
    const bool isRepro5 = model == H2pImporter::kRepro5;

    const auto pitch = [&] (const char* osc) {
        // The octave switch is held to 0..3, with 1 meaning no shift. Oct 3 and Freq 7 give 24 + 7
        // = 31, which is held to 24.
        return clampTo ((clampTo (get (osc, "Oct", 1), 0, 3) - 1) * 12 + get (osc, "Freq", 0), -24, 24);
    };
    w.put ("oscAFreq", pitch ("OscA"));
    w.put ("oscBFreq", pitch ("OscB"));
    // The difference of the two fine values is divided by 100. OscB 30 and OscA -20 give 0.5.
    w.put ("oscBFine", clampTo ((get ("OscB", "Fine", 0) - get ("OscA", "Fine", 0)) / 100, -1, 1));
    w.put ("oscASaw", on (get ("OscA", "SawOn", 0)));
    w.put ("oscAPulse", on (get ("OscA", "RectOn", 0)));
    w.put ("oscBSaw", on (get ("OscB", "SawOn", 0)));
    w.put ("oscBPulse", on (get ("OscB", "RectOn", 0)));
    w.put ("oscBTri", on (get ("OscB", "TriOn", 0)));
    w.put ("oscBLo", on (get ("OscB", "LowFrq", 0)));
    w.put ("oscBKbd", on (get ("OscB", "KPitch", 1)));
    // The pulse width is inverted: PWidth 50 gives 0.5 and 20 gives 0.8.
    w.put ("oscAPW", 1 - pct (get ("OscA", "PWidth", 50)));
    w.put ("oscBPW", 1 - pct (get ("OscB", "PWidth", 50)));
    w.put ("syncMode", on (get ("OscA", "Sync", 0)) > 0 ? kSyncOn : kSyncOff);
    w.put ("mixOscA", pct (get ("MIX", "OscA", 50)));
    w.put ("mixOscB", pct (get ("MIX", "OscB", 0)));
    w.put ("mixNoise", pct (get ("MIX", "Noise", 0)));

    double cutoff = get ("Filter", "Cutoff", 100);
    double envAmount = get ("Filter", "EnvAmt", 0);
    if (isRepro5)
    {
        const double x = cutoff - kRepro5CutoffOffset;
        // cutoff is reassigned before the envelope line, so cutoff - x measures only how far the
        // knob was pushed below 0 or above 100. Cutoff 10 with EnvAmt 50 gives x = -10, cutoff 0,
        // and envAmount ≈ 42.05 - 10.11 ≈ 31.94.
        cutoff = clampTo (x, 0, 100);
        envAmount = clampTo (envAmount * kRepro5EnvScale + ((cutoff - x) * kRepro5EnvCorrection) / kRepro5EnvCorrectionScale,
            0, 100);
    }
    w.put ("cutoff", pct (cutoff));
    w.put ("filtEnvAmt", pct (envAmount));

    const double reso = get ("Filter", "Reso", 0);
    // The offset is added before pct: a Repro-5 resonance of 97 becomes 100.5, which is held to
    // 100 and written as 1.
    w.put ("resonance", isRepro5 ? pct (clampTo (reso + kRepro5ResonanceOffset, 0, 100)) : pct (reso));
    w.put ("filtKbdAmount", pct (get ("Filter", "KeyAmt", 0)));

    w.put ("filtAttack", pct (get ("FEnv", "Atk", 0)));
    const double filtDecay = get ("FEnv", "Dec", 0);
    w.put ("filtDecay", pct (isRepro5 ? knobCurve (filtDecay, repro5::kFiltDecKnob, repro5::kFiltDecR5,
                                 repro5::kFiltDecR1, true)
                                      : filtDecay));
    w.put ("filtSustain", pct (get ("FEnv", "Sus", 0)));
    w.put ("filtRelease", pct (get ("FEnv", "Rel", 0)));

    w.put ("ampAttack", pct (get ("AEnv", "Atk", 0)));
    const double ampDecay = get ("AEnv", "Dec", 0);
    // The amplitude decay uses the shared 0..100 axis with the decay tables on a linear curve.
    w.put ("ampDecay", pct (isRepro5 ? knobCurve (ampDecay, repro5::kLfoKnob, repro5::kDecR5, repro5::kDecR1, false)
                                     : ampDecay));
    w.put ("ampSustain", pct (get ("AEnv", "Sus", 100)));
    w.put ("ampRelease", pct (get ("AEnv", "Rel", 0)));

    const double lfoFreq = get ("LFO", "Freq", 45);
    w.put ("lfoFreq", pct (isRepro5 ? knobCurve (lfoFreq, repro5::kLfoKnob, repro5::kLfoR5, repro5::kLfoR1, false)
                                    : lfoFreq));
    w.put ("lfoTri", on (get ("LFO", "Triang", 1)));
    w.put ("lfoPulse", on (get ("LFO", "Sqre", 0)));
    w.put ("lfoSaw", on (get ("LFO", "InvSaw", 0)));

    // Modulation, written in one order for both models.
    double lfoAmt, oscBAmt, filEnvAmt, lfoRoute, oscBRoute, filEnvRoute;
    // Every one of these values is assigned in both branches before the writes below.
    double toOscAFreq, toOscAPw, toOscBFreq, toOscBPw, toFilter;
    if (isRepro5)
    {
        // Repro-5 switches are plain flags. The VMod flags (a, b, c) are direct sources and the
        // GMod flags (d to h) are wheel sources.
        const auto set = [&] (const char* section, const char* key) { return get (section, key, 0) > 0.5; };
        const bool a = set ("OscA", "VModFM"), b = set ("OscA", "VModPWM"), c = set ("Filter", "VMod");
        const bool d = set ("OscA", "GModFM"), e = set ("OscA", "GModPWM");
        const bool f = set ("OscB", "GModFM"), g = set ("OscB", "GModPWM"), h = set ("Filter", "GMod");

        // The amount is scaled for a pitch target when oscillator A's FM flag is set, and for the
        // other targets when PWM or the filter flag is.
        oscBAmt = oscBModAmount (get, pct (get ("VMod", "OscBAmt", 0)), a, b || c);
        filEnvAmt = pct (get ("VMod", "EnvAmt", 0));
        const double low = pct (get ("GMod", "LowLim", 0));
        const double upp = pct (get ("GMod", "UppLim", 100));
        const double mix = pct (get ("GMod", "SrcMix", 0));
        // For example, SrcMix 25 and UppLim 80 give 0.75 × 0.8 = 0.6.
        lfoAmt = clampTo ((1 - mix) * upp, 0, 1);
        // low and upp are already 0..1 here, so the epsilon applies in that unit.
        lfoRoute = upp - kLimitEpsilon <= low ? kRouteDirect : kRouteWheel;
        // On Repro-5, oscillator B and the filter envelope always route directly. Oscillator B's
        // own destinations can only be wheel or off.
        oscBRoute = kRouteDirect;
        filEnvRoute = kRouteDirect;
        toOscAFreq = destination (a, d);
        toOscAPw = destination (b, e);
        toFilter = destination (c, h);
        toOscBFreq = f ? kDestWheel : kDestOff;
        toOscBPw = g ? kDestWheel : kDestOff;
    }
    else
    {
        // Three-position switches: 0 direct, 1 off, 2 wheel.
        const double oscAFm = get ("OscA", "FM", 1), oscAPwm = get ("OscA", "PWM", 1);
        const double oscBFm = get ("OscB", "FM", 1), oscBPwm = get ("OscB", "PWM", 1);
        const double filterMod = get ("Filter", "ModDW", 1);
        // A switch counts as set whenever it is not at the off position 1.
        const auto set = [] (double position) { return std::abs (position - 1) > 0.5; };

        oscBAmt = oscBModAmount (get, pct (get ("Mod", "OscBAmt", 0)), set (oscAFm),
            set (oscAPwm) || set (oscBFm) || set (oscBPwm) || set (filterMod));
        lfoAmt = pct (get ("Mod", "LfoAmt", 0));
        filEnvAmt = pct (get ("Mod", "EnvAmt", 0));
        // DW 0 gives 1 (direct) and DW 1 gives 0 (wheel). Fractions are passed through unrounded,
        // so 0.3 gives 0.7.
        lfoRoute = 1 - clampTo (get ("Mod", "LfoDW", 0), 0, 1);
        oscBRoute = 1 - clampTo (get ("Mod", "OscBDW", 0), 0, 1);
        filEnvRoute = 1 - clampTo (get ("Mod", "EnvDW", 0), 0, 1);
        // Subtracting from 2 turns the switch positions into destination choices: 0 gives 2
        // (direct), 1 gives 1 (off), 2 gives 0 (wheel).
        toOscAFreq = kDestDirect - clampTo (oscAFm, 0, 2);
        toOscAPw = kDestDirect - clampTo (oscAPwm, 0, 2);
        toOscBFreq = kDestDirect - clampTo (oscBFm, 0, 2);
        toOscBPw = kDestDirect - clampTo (oscBPwm, 0, 2);
        toFilter = kDestDirect - clampTo (filterMod, 0, 2);
    }
    w.put ("mmLfoAmt", lfoAmt);
    w.put ("mmOscBAmt", oscBAmt);
    w.put ("mmFilEnvAmt", filEnvAmt);
    w.put ("mmLfoRoute", lfoRoute);
    w.put ("mmOscBRoute", oscBRoute);
    w.put ("mmFilEnvRoute", filEnvRoute);
    w.put ("mmToOscAFreq", toOscAFreq);
    w.put ("mmToOscAPw", toOscAPw);
    w.put ("mmToOscBFreq", toOscBFreq);
    w.put ("mmToOscBPw", toOscBPw);
    w.put ("mmToFilter", toFilter);

    w.put ("volume", pct (get ("Amp", "Vol", 100)));
    w.put ("glide", pct (get ("MIDI", "Glide", 0)));
    w.put ("glideAuto", on (get ("MIDI", "GldMode", 0)));
    // The vintage stage fully in, as the source models always sound.
    w.put ("vintageAmount", 1);
    // The arpeggiator is always written as off.
    w.put ("arpOn", 0);
}

//==============================================================================
// Factory settings of the two effects that sound like no effect at all in a
// converted preset; a preset that still holds one of them gets the effect off.
constexpr double kReferenceTolerance = 0.05;

struct DelaySettings
{
    double sync, mode, time, regen, mix, mod, flave;
};

// Each row lists the DelaySettings fields in declaration order.
constexpr DelaySettings kDelayReferences[] {
    { 2, 1, 2, 0, 30, 0, 0 },
    { 3, 1, 2, 20, 30, 0, 2 },
    { 1, 1, 1.8, 56, 50, 2, 0 },
    { 0, 3, 4.64, 14.5, 51.5, 2, 0 },
};

struct ReverbSettings
{
    double pre, decay, tone, mix;
};

constexpr ReverbSettings kReverbReferences[] {
    { 0, 50, 0, 20 },
    { 0, 68, -12, 25 },
    { 0, 88, 0, 71.5 },
    { 112, 19, 12, 19 },
};

// Delay spread by the delay's mode (0 .. 3).
constexpr double kSpreadForMode[] { 0, 50, 75, 100 };

// The tolerance is inclusive on both sides.
bool near (double value, double reference)
{
    return std::abs (value - reference) <= kReferenceTolerance;
}

bool isDelayReference (const DelaySettings& s)
{
    // A preset matches only when all seven fields lie within tolerance of one and the same row.
    for (const auto& r : kDelayReferences)
        if (near (s.sync, r.sync) && near (s.mode, r.mode) && near (s.time, r.time) && near (s.regen, r.regen)
            && near (s.mix, r.mix) && near (s.mod, r.mod) && near (s.flave, r.flave))
            return true;
    return false;
}

bool isReverbReference (const ReverbSettings& s)
{
    for (const auto& r : kReverbReferences)
        if (near (s.pre, r.pre) && near (s.decay, r.decay) && near (s.tone, r.tone) && near (s.mix, r.mix))
            return true;
    return false;
}

// Wavefolder: the closest of our distortion types to the source's folding stage.
constexpr double kDistTypeWavefolder = 3;
constexpr double kEqGainRange = 18; // the source's EQ gains run from -18 to +18 dB
constexpr double kRipplesThreshold = 0.05;

void writeEffects (Writer& w, const Getter& get)
{
    // The reference check reads missing keys as 0, while the values written below use their own
    // fallbacks, such as Mode 1 and Time 1.
    const DelaySettings delay { get ("Lyrebrd", "Sync", 0), get ("Lyrebrd", "Mode", 0), get ("Lyrebrd", "Time", 0),
        get ("Lyrebrd", "Regen", 0), get ("Lyrebrd", "Mix", 0), get ("Lyrebrd", "Mod", 0),
        get ("Lyrebrd", "Flave", 0) };
    const ReverbSettings reverb { get ("Drench", "Pre", 0), get ("Drench", "Decay", 0), get ("Drench", "Tone", 0),
        get ("Drench", "Mix", 0) };
    const double ripples = get ("Jaws", "Ripples", 0);

    w.putFx ("dlyOn", isDelayReference (delay) ? 0 : 1);
    // Nearest whole mode, halves away from zero, within the table.
    const double mode = clampTo (std::round (get ("Lyrebrd", "Mode", 1)), 0, 3);
    // Mode 2.4 rounds to 2, giving a spread of 75. Because of the clamp, the index stays within
    // 0..3.
    w.putFx ("dlySpread", kSpreadForMode[static_cast<std::size_t> (mode)]);
    // Maps Time 1..8 to 0..100: a Time of 4.5 gives 50.
    w.putFx ("dlyTime", ((get ("Lyrebrd", "Time", 1) - 1) / 7) * 100);
    // A Regen of 38 gives 50, and a Mod of 1.5 below gives 50.
    w.putFx ("dlyRegen", (get ("Lyrebrd", "Regen", 0) / 76) * 100);
    w.putFx ("dlyMix", get ("Lyrebrd", "Mix", 0));
    w.putFx ("dlyMod", (get ("Lyrebrd", "Mod", 0) / 3) * 100);

    w.putFx ("revOn", isReverbReference (reverb) ? 0 : 1);
    // A Pre of 40 gives 100. A Tone below of -12 gives a focus of 44.
    w.putFx ("revPre", get ("Drench", "Pre", 0) * 2.5);
    w.putFx ("revDecay", get ("Drench", "Decay", 50));
    w.putFx ("revFocus", (get ("Drench", "Tone", 0) + 100) * 0.5);
    w.putFx ("revMix", get ("Drench", "Mix", 0));

    // The effect is turned on by Ripples, while its amount comes from Folds.
    w.putFx ("distOn", std::abs (ripples) > kRipplesThreshold ? 1 : 0);
    w.putFx ("distType", kDistTypeWavefolder);
    w.putFx ("distAmt", get ("Jaws", "Folds", 0));
    w.putFx ("distTone", 100);
    w.putFx ("distRate", 0);
    w.putFx ("distCrush", 0);

    const double gB = get ("ResQ", "BassG", 0), gM = get ("ResQ", "MidG", 0), gH = get ("ResQ", "HighG", 0);
    // The EQ is on when any gain differs from exactly zero.
    w.putFx ("resqOn", (gB != 0 || gM != 0 || gH != 0) ? 1 : 0);
    w.putFx ("resqBassF", get ("ResQ", "BassF", 25));
    w.putFx ("resqMidF", get ("ResQ", "MidF", 50));
    w.putFx ("resqHighF", get ("ResQ", "HighF", 75));
    // Maps -18 dB to 0, 0 dB to 50 and +18 dB to 100. Gains beyond that are held to the row range
    // by putFx.
    const auto gain = [] (double dB) { return ((dB + kEqGainRange) / (2 * kEqGainRange)) * 100; };
    w.putFx ("resqBassA", gain (gB));
    w.putFx ("resqMidA", gain (gM));
    w.putFx ("resqHighA", gain (gH));

    w.putFx ("procOn", 0);
    w.putFx ("analogOn", 0);
    w.putFx ("ensemble", 0);
    // The effects section as a whole is always written as on.
    w.putFx ("fxOn", 1);
}
} // namespace

//==============================================================================
juce::String H2pImporter::describeSource (const juce::File& file)
{
    // Only the marker window is read from the file, not the whole preset.
    const auto head = readAtMost (file, kMarkerScanBytes);
    return describeSource (head.getData(), head.getSize());
}

juce::String H2pImporter::describeSource (const void* data, std::size_t size)
{
    // The bytes are capped to the window, decoded, and then cut to 4096 characters. A marker line
    // that crosses that limit keeps only its first part.
    const auto head = decodeText (data, std::min (size, kMarkerScanBytes)).substring (0, kMarkerSearchChars);
    for (const auto& line : juce::StringArray::fromLines (head))
        if (line.startsWith (kMarkerPrefix))
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

H2pImporter::SectionMap H2pImporter::readSections (const void* data, std::size_t size)
{
    SectionMap sections;
    juce::String current (kFirstSection);
    for (const auto& rawLine : juce::StringArray::fromLines (decodeText (data, size)))
    {
        const auto line = rawLine.trim();
        // A bare "#cm=" makes the empty string the current section.
        if (line.startsWith (kHeaderPrefix))
        {
            current = line.fromFirstOccurrenceOf ("=", false, false).trim();
            continue;
        }
        if (line.startsWith (kEndOfData))
            break;
        // Header lines are tested first, so the "#" rule here never skips them.
        if (line.isEmpty() || line.startsWithChar ('#') || line.startsWith ("//") || ! line.containsChar ('='))
            continue;
        // Text is split at the first "=": "a = b = c" gives key "a" and value "b = c". A repeated
        // key keeps its last value.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        sections[current][key] = line.fromFirstOccurrenceOf ("=", false, false).trim();
    }
    return sections;
}

double H2pImporter::valueOf (const SectionMap& sections, const juce::String& section, const juce::String& key,
    double fallback)
{
    const auto s = sections.find (section);
    if (s == sections.end())
        return fallback;
    const auto k = s->second.find (key);
    if (k == s->second.end())
        return fallback;
    const double value = numtext::leadingNumber (k->second.toRawUTF8());
    // "nan", "inf" and numbers too large for a double count as absent.
    return std::isfinite (value) ? value : fallback;
}

H2pImporter::Result H2pImporter::convert (const juce::File& file, const juce::ValueTree& base,
    std::unique_ptr<juce::XmlElement>& out)
{
    // Only the first kMaxFileBytes are read, and the preset name is the file name without its
    // extension.
    const auto bytes = readAtMost (file, kMaxFileBytes);
    return convert (bytes.getData(), bytes.getSize(), filein::fileNameWithoutExtension (file), base, out);
}

H2pImporter::Result H2pImporter::convert (const void* data, std::size_t size, const juce::String& presetName,
    const juce::ValueTree& base, std::unique_ptr<juce::XmlElement>& out)
{
    Result result;
    result.presetName = presetName;
    result.source = describeSource (data, size);

    if (result.source == kRepro1Source)
        result.model = kRepro1;
    else if (result.source == kRepro5Source)
        result.model = kRepro5;
    else
    {
        // The message names the found model when there is a marker, and reports a missing marker
        // otherwise.
        result.message = result.source.isEmpty()
                             ? juce::String ("Not a u-he preset (no #AM= marker).")
                             : "That's a " + result.source + " preset. Only Repro-1 and Repro-5 presets can be converted.";
        return result;
    }

    const auto sections = readSections (data, size);
    // A marker line begins with "#" and is not stored, so a file with a marker but no key lines
    // fails here.
    if (sections.empty())
    {
        result.message = "Couldn't parse any parameters out of this file.";
        return result;
    }

    // Failures before this point leave out untouched. From here on, out is replaced, and it is
    // null when the base yields no XML.
    out = base.createXml();
    if (out == nullptr)
    {
        result.message = "Couldn't build a preset from the current state.";
        return result;
    }

    // The getter refers to sections, so it is valid only during this call.
    const Getter get = [&sections] (const char* section, const char* key, double fallback) {
        return valueOf (sections, section, key, fallback);
    };
    Writer writer { *out, result.mapped };
    // Synthesizer writes come before effect writes. They touch different ids, because put refuses
    // effect ids.
    writeSynth (writer, get, result.model);
    writeEffects (writer, get);
    // ok is set only after every parameter has been written.
    result.ok = true;
    return result;
}

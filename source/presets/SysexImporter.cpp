/*
 * Turns a buffer of system-exclusive bytes into named programs, and one program into a parameter
 * tree. findAllPatches scans the messages with sysex::forEachMessage and keeps those whose header,
 * length and seven-bit payload pass the checks. It unpacks each kept payload with unpackDsiMsbit
 * and names it with extractEmbeddedName, or with a number when that gives nothing.
 * buildPatchStateTree copies the import base and writes every parameter through setTreeParam, so
 * only PARAM children already in the base change. Each id passes through known, so a misspelt id
 * stops the build instead of silently writing nothing.
 */
#include "SysexImporter.h"

#include "SysexImport.h"

#include <algorithm>
#include <cmath>

using sysex::known;
using sysex::setTreeParam;

// Walks the children in order and stops at the first match, so a second child with the same id
// keeps its old value, and an id with no PARAM child leaves the tree as it was. The null undo
// manager means the change cannot be undone.
void sysex::setTreeParam (juce::ValueTree& tree, const char* id, float value)
{
    // Made once, on the first call, so each call compares against a ready identifier instead of
    // building one.
    static const juce::Identifier paramType { "PARAM" };
    for (auto child : tree)
    {
        if (child.hasType (paramType) && child.getProperty ("id").toString() == id)
        {
            child.setProperty ("value", static_cast<double> (value), nullptr);
            return;
        }
    }
}

namespace
{
// Program message header: F0, manufacturer 01, model 31 or 32, then the kind.
constexpr std::uint8_t kManufacturer = 0x01;
constexpr std::uint8_t kModelA = 0x31;
constexpr std::uint8_t kModelB = 0x32;
constexpr std::uint8_t kStoredProgram = 0x02; // bank and program number before the payload
constexpr std::uint8_t kEditBuffer = 0x03;    // payload right after the kind
// Bytes 1 to 3 are read before the kind is known; the length checks for each kind below are
// stricter.
constexpr std::size_t kMinHeaderBytes = 6;
// Stored program: F0, manufacturer, model, kind, bank, program, so the payload starts at byte 6.
constexpr std::size_t kStoredPayloadOffset = 6;
// Edit buffer: F0, manufacturer, model, kind, so the payload starts at byte 4.
constexpr std::size_t kEditPayloadOffset = 4;
constexpr std::size_t kPayloadBytes = static_cast<std::size_t> (SysexImporter::kPackedBytes);

constexpr int kGroupBytes = 8;
constexpr int kBytesPerGroup = 7;

// The choice indices written by the conversion.
constexpr float kSyncOn = 1.0f;    // "Sync"
constexpr float kSyncOff = 2.0f;   // "Off"
constexpr float kDestWheel = 0.0f; // "Wheel"
constexpr float kDestOff = 1.0f;   // "Off"
constexpr float kDestDirect = 2.0f;
constexpr float kDestBoth = 3.0f;
constexpr float kRouteWheel = 0.0f;
constexpr float kRouteDirect = 1.0f;

// Oscillator pitch bytes step in half semitones over 0..96.
constexpr int kMaxPitchByte = 96;
// Halving the byte and taking this offset maps 0..96 to -24..+24 semitones; byte 48 gives 0.
constexpr float kSemitoneOffset = 24.0f;

// Keyboard tracking: 1 half, 2 full.
constexpr std::uint8_t kKbdHalf = 1;
constexpr std::uint8_t kKbdFull = 2;

// 00 pads a short name; every other byte must be printable ASCII.
bool isNameByte (unsigned char c)
{
    return c == 0x00 || (c >= 0x20 && c <= 0x7e);
}

bool isAsciiLetter (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Number 7 gives "Patch 007"; numbers of four digits or more are not cut.
juce::String patchNumberName (int number)
{
    return "Patch " + juce::String (number).paddedLeft ('0', 3);
}

// Modulation destination from its wheel and direct switches.
float destination (bool wheel, bool direct)
{
    // Both switches on selects the "both" choice; neither selects "Off".
    if (wheel && direct)
        return kDestBoth;
    if (wheel)
        return kDestWheel;
    if (direct)
        return kDestDirect;
    return kDestOff;
}
} // namespace

//==============================================================================
std::vector<unsigned char> SysexImporter::unpackDsiMsbit (const unsigned char* packed, int length)
{
    std::vector<unsigned char> out;
    // Fewer than 8 bytes hold no whole group, so the result is empty.
    if (packed == nullptr || length < kGroupBytes)
        return out;

    // 152 packed bytes make 19 groups and so 133 unpacked bytes.
    const int groups = length / kGroupBytes;
    out.reserve (static_cast<std::size_t> (groups * kBytesPerGroup));
    for (int g = 0; g < groups; ++g)
    {
        const unsigned char* group = packed + g * kGroupBytes;
        const unsigned char topBits = group[0];
        // Bit j of the group's first byte becomes bit 7 of output byte j: a first byte of 0x01 and
        // a next byte of 0x10 give 0x90.
        for (int j = 0; j < kBytesPerGroup; ++j)
            out.push_back (static_cast<unsigned char> ((((topBits >> j) & 1) << 7) | (group[1 + j] & sysex::kDataMask)));
    }
    return out;
}

juce::String SysexImporter::extractEmbeddedName (const std::vector<unsigned char>& data)
{
    // A program shorter than 85 bytes has no name field and gets no name.
    if (data.size() < static_cast<std::size_t> (kNameOffset + kNameLength))
        return {};

    const auto first = data.begin() + kNameOffset;
    const auto last = first + kNameLength;
    // One byte out of range empties the whole name instead of cutting it there.
    if (! std::all_of (first, last, isNameByte))
        return {};

    juce::String text;
    for (auto it = first; it != last && *it != 0x00; ++it)
        text += static_cast<char> (*it);

    text = text.trim();
    bool hasLetter = false;
    for (const auto c : text)
        hasLetter = hasLetter || isAsciiLetter (c);
    // "AB" is too short and "123" has no letter, so both give an empty name.
    if (text.length() < 3 || ! hasLetter)
        return {};
    return text;
}

std::vector<SysexImporter::ParsedPatch> SysexImporter::findAllPatches (const void* bytes, std::size_t size)
{
    std::vector<ParsedPatch> patches;
    if (bytes == nullptr)
        return patches;

    const auto* data = static_cast<const std::uint8_t*> (bytes);
    sysex::forEachMessage (data, size, [&] (const sysex::Span& message) {
        const std::uint8_t* m = data + message.start;
        const std::size_t length = message.length();
        // The length check comes first so that bytes 1 to 3 lie inside the message.
        if (length < kMinHeaderBytes || m[1] != kManufacturer || (m[2] != kModelA && m[2] != kModelB))
            return;

        std::size_t payloadOffset = 0;
        // The +1 keeps room for the F7: a stored program needs 6 + 152 + 1 = 159 bytes, an edit
        // buffer 4 + 152 + 1 = 157.
        if (m[3] == kStoredProgram && length >= kStoredPayloadOffset + kPayloadBytes + 1)
            payloadOffset = kStoredPayloadOffset;
        else if (m[3] == kEditBuffer && length >= kEditPayloadOffset + kPayloadBytes + 1)
            payloadOffset = kEditPayloadOffset;
        else
            return;

        const std::uint8_t* payload = m + payloadOffset;
        // A payload byte with its top bit set cannot be packed data, so the message is skipped.
        if (std::any_of (payload, payload + kPayloadBytes, [] (std::uint8_t b) { return b > sysex::kDataMask; }))
            return;

        auto unpacked = unpackDsiMsbit (payload, kPackedBytes);
        if (unpacked.size() < static_cast<std::size_t> (kMinUnpackedBytes))
            return;

        auto name = extractEmbeddedName (unpacked);
        // The fallback counts accepted programs, not messages: the third program kept is "Patch
        // 003" even when skipped messages came before it.
        if (name.isEmpty())
            name = patchNumberName (static_cast<int> (patches.size()) + 1);
        patches.push_back ({ name, std::move (unpacked) });
    });
    return patches;
}

juce::ValueTree SysexImporter::buildPatchStateTree (const std::vector<unsigned char>& data, const juce::ValueTree& base)
{
    // Bytes 0..50 are read below without further checks, so a shorter program gives an invalid
    // tree.
    if (! base.isValid() || data.size() < static_cast<std::size_t> (kSoundBytes))
        return {};

    // A deep copy, so the base stays untouched for the next program.
    auto tree = base.createCopy();
    const auto b = [&data] (int k) { return static_cast<int> (data[static_cast<std::size_t> (k)]); };
    const auto on = [&] (int k) { return b (k) != 0; };
    const auto flag = [&] (int k) { return on (k) ? 1.0f : 0.0f; };
    // Byte 127 gives 1.0; unpacked bytes can reach 255, so a level can exceed 1.0 where it is not
    // clamped.
    const auto level = [&] (int k) { return static_cast<float> (b (k)) / 127.0f; };
    // Clamped to 96, halved, floored, offset: byte 49 gives floor (24.5) - 24 = 0, and byte 120
    // gives 48 - 24 = 24.
    const auto pitch = [&] (int k) { return std::floor (static_cast<float> (std::min (b (k), kMaxPitchByte)) * 0.5f) - kSemitoneOffset; };
    const auto set = [&tree] (const char* id, float value) { setTreeParam (tree, id, value); };

    set (known ("oscAFreq"), pitch (0));
    set (known ("oscBFreq"), pitch (1));
    set (known ("oscBFine"), std::min (level (2), 1.0f));
    set (known ("oscASaw"), flag (3));
    set (known ("oscAPulse"), flag (4));
    set (known ("oscBSaw"), flag (5));
    set (known ("oscBTri"), flag (6));
    set (known ("oscBPulse"), flag (7));
    set (known ("oscBLo"), flag (11));
    set (known ("oscBKbd"), flag (12));
    set (known ("syncMode"), on (10) ? kSyncOn : kSyncOff);
    set (known ("oscAPW"), level (8));
    set (known ("oscBPW"), level (9));
    set (known ("glide"), level (13));
    set (known ("mixOscA"), level (14));
    set (known ("mixOscB"), level (15));
    set (known ("mixNoise"), level (16));
    set (known ("cutoff"), level (17));
    set (known ("resonance"), level (18));
    set (known ("filtEnvAmt"), level (40));
    // Byte 19 of 1 gives half tracking (0.5), 2 full (1.0), any other value none.
    set (known ("filtKbdAmount"), b (19) == kKbdHalf ? 0.5f : b (19) == kKbdFull ? 1.0f
                                                                                 : 0.0f);
    set (known ("filtAttack"), level (43));
    set (known ("filtDecay"), level (45));
    set (known ("filtSustain"), level (47));
    set (known ("filtRelease"), level (49));
    set (known ("ampAttack"), level (44));
    set (known ("ampDecay"), level (46));
    set (known ("ampSustain"), level (48));
    set (known ("ampRelease"), level (50));
    set (known ("lfoFreq"), level (21));
    set (known ("lfoSaw"), flag (23));
    set (known ("lfoTri"), flag (24));
    set (known ("lfoPulse"), flag (25));
    set (known ("mmFilEnvAmt"), level (32));
    // The direct modulation amounts always route directly, and the LFO always through the wheel.
    set (known ("mmFilEnvRoute"), kRouteDirect);
    set (known ("mmOscBAmt"), level (33));
    set (known ("mmOscBRoute"), kRouteDirect);
    set (known ("mmLfoRoute"), kRouteWheel);

    // The wheel's LFO amount; without one, any wheel destination still gets the full amount.
    const bool anyWheelDestination = on (27) || on (28) || on (29) || on (30) || on (31);
    // Byte 22 nonzero gives its level; zero with any wheel switch (bytes 27 to 31) on gives 1.0;
    // zero with none gives 0.
    set (known ("mmLfoAmt"), b (22) > 0 ? level (22) : anyWheelDestination ? 1.0f
                                                                           : 0.0f);
    // Wheel switch and direct switch together pick one of the four destination choices.
    set (known ("mmToOscAFreq"), destination (on (27), on (34)));
    set (known ("mmToOscAPw"), destination (on (29), on (35)));
    set (known ("mmToFilter"), destination (on (31), on (36)));
    set (known ("mmToOscBFreq"), on (28) ? kDestWheel : kDestOff);
    set (known ("mmToOscBPw"), on (30) ? kDestWheel : kDestOff);
    set (known ("vintageAmount"), level (37));

    // The effects section stays on while each listed effect is switched off, so the base's effect
    // settings do not carry into an imported program.
    set (known ("fxOn"), 1.0f);
    for (const char* id : { known ("distOn"), known ("resqOn"), known ("analogOn"), known ("procOn"), known ("ensemble"),
             known ("dlyOn"), known ("revOn"), known ("arpOn"), known ("glideAuto") })
        set (id, 0.0f);

    return tree;
}

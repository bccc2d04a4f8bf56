#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstddef>
#include <vector>

// Converts Access Virus single programs, found in single-dump messages, into
// this instrument's parameter state: a copy of the import base state with the
// parameters the program describes written over it. Static functions only.
//
// A single dump: F0 00 20 33 01, device, 10, bank, program, 256 parameter
// bytes, further bytes (a checksum, not verified), F7 at offset 266 (267-byte
// form) or 523 (524-byte form). The name is parameter bytes 240-249.
class OsirusImporter
{
public:
    static constexpr std::size_t kParameterBytes = 256;

    struct ParsedPatch
    {
        juce::String name;
        int bank = 0;                                       // message byte 7
        int program = 0;                                    // message byte 8
        bool isLongForm = false;                            // the 524-byte form
        std::array<unsigned char, kParameterBytes> data {}; // message bytes 9 .. 264
    };

    // The first bytes of a file that holds Access Virus dumps.
    static constexpr std::array<unsigned char, 5> kFileSignature { 0xf0, 0x00, 0x20, 0x33, 0x01 };

    // Every accepted single dump of the bytes, in order. A message cut short (an
    // F0 without its F7 before the next F0) is skipped and the scan goes on at
    // the next F0.
    static std::vector<ParsedPatch> findAllPatches (const void* bytes, std::size_t size);

    // The program name from the name bytes: printable ASCII up to the first 00,
    // trimmed; two trailing capitals after a character that is not a capital are
    // dropped (a category tag, as in "Lead BS"), so all-capital names stay whole;
    // empty names become "Program " + (program + 1).
    static juce::String nameFromBytes (const unsigned char* nameBytes, std::size_t length, int program);

    // A deep copy of base passed through applyMapping; invalid when base is.
    static juce::ValueTree buildPatchStateTree (const ParsedPatch& patch, const juce::ValueTree& base);

    // Writes the mapped parameters into tree.
    static void applyMapping (const ParsedPatch& patch, juce::ValueTree& tree);

    OsirusImporter() = delete;
};

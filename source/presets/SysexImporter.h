#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <vector>

// Converts Prophet-5 programs, found in system-exclusive program messages, into
// this instrument's parameter state: a copy of the import base state with the
// parameters the program describes written over it. Static functions only.
//
// A program message: F0 01 (31|32), then either 02 bank program and the payload
// (a stored program, at least 159 bytes) or 03 and the payload (the edit buffer,
// at least 157 bytes), then F7. The payload is 152 seven-bit bytes in 19 groups
// of 8: the first byte of a group carries the top bits of the other seven. It
// unpacks to 133 bytes: the sound in bytes 0-50, the name in bytes 65-84.
class SysexImporter
{
public:
    struct ParsedPatch
    {
        juce::String name;               // the embedded name, else "Patch " + its number in the file
        std::vector<unsigned char> data; // the unpacked program
    };

    static constexpr int kPackedBytes = 152;
    static constexpr int kUnpackedBytes = 133;
    // Shorter unpacked programs are not taken.
    static constexpr int kMinUnpackedBytes = 54;
    // The bytes the sound is read from (0 .. 50).
    static constexpr int kSoundBytes = 51;
    static constexpr int kNameOffset = 65;
    static constexpr int kNameLength = 20;

    // Unpacks every whole group of 8 packed bytes into 7 bytes; a trailing
    // partial group is ignored.
    static std::vector<unsigned char> unpackDsiMsbit (const unsigned char* packed, int length);

    // The program's name: bytes 65-84 up to the first 00, trimmed; empty when the
    // field holds a byte outside 20..7E (00 aside), or when fewer than 3
    // characters or no letter remain.
    static juce::String extractEmbeddedName (const std::vector<unsigned char>& data);

    // Every program message of the bytes, in order. A message cut short (an F0
    // without its F7 before the next F0) is skipped and the scan goes on at the
    // next F0.
    static std::vector<ParsedPatch> findAllPatches (const void* bytes, std::size_t size);

    // A deep copy of base with the program written in; invalid when base is
    // invalid or the program holds fewer than kSoundBytes bytes.
    static juce::ValueTree buildPatchStateTree (const std::vector<unsigned char>& data, const juce::ValueTree& base);

    SysexImporter() = delete;
};

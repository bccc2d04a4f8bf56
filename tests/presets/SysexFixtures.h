#pragma once

// System-exclusive fixtures built from the message layouts, byte by byte: a
// packer and framer for Prophet-5 program messages and a framer for Access
// Virus single dumps. Nothing here comes from a file of another product.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sysfix
{
using Bytes = std::vector<std::uint8_t>;

// (byte index, value) pairs written over a starting program.
using Settings = std::initializer_list<std::pair<int, int>>;

inline Bytes& operator+= (Bytes& a, const Bytes& b)
{
    a.reserve (a.size() + b.size());
    for (auto byte : b)
        a.push_back (byte);
    return a;
}

inline std::string asString (const Bytes& bytes)
{
    return std::string (bytes.begin(), bytes.end());
}

// A table row for the importers' mappings: these bytes, written over a starting
// program, give the parameter this value.
struct MappingCase
{
    Settings bytes;
    const char* parameter;
    double expected;
};

inline void PrintTo (const MappingCase& c, std::ostream* os)
{
    *os << c.parameter << " from";
    for (const auto& [index, value] : c.bytes)
        *os << " [" << index << "]=" << value;
}

// A table row for the importers' scans: one message, and whether the scan takes it.
struct ScanCase
{
    const char* what;
    Bytes message;
    bool accepted;
};

inline void PrintTo (const ScanCase& c, std::ostream* os) { *os << c.what; }

//==============================================================================
// Prophet-5: 133 program bytes, packed 7 into 8 (a leading byte of top bits,
// bit j for the group's byte j + 1) into 152 seven-bit bytes.
inline constexpr int kProphetProgramBytes = 133;
inline constexpr int kProphetNameOffset = 65;
inline constexpr int kProphetNameLength = 20;

inline Bytes prophetProgram (Settings settings = {}, const std::string& name = {})
{
    Bytes program (kProphetProgramBytes, 0);
    for (const auto& [index, value] : settings)
        program[static_cast<std::size_t> (index)] = static_cast<std::uint8_t> (value);
    for (std::size_t i = 0; i < name.size() && i < kProphetNameLength; ++i)
        program[kProphetNameOffset + i] = static_cast<std::uint8_t> (name[i]);
    return program;
}

inline Bytes packProphet (const Bytes& program)
{
    Bytes packed;
    for (std::size_t g = 0; g < program.size(); g += 7)
    {
        std::uint8_t top = 0;
        for (std::size_t j = 0; j < 7; ++j)
            top = static_cast<std::uint8_t> (top | (((program[g + j] >> 7) & 1) << j));
        packed.push_back (top);
        for (std::size_t j = 0; j < 7; ++j)
            packed.push_back (program[g + j] & 0x7f);
    }
    return packed;
}

// A stored program: F0 01 32 02 bank program payload F7 (159 bytes).
inline Bytes prophetStored (const Bytes& program, int bank = 0, int number = 0, std::uint8_t model = 0x32)
{
    Bytes m { 0xf0, 0x01, model, 0x02, static_cast<std::uint8_t> (bank), static_cast<std::uint8_t> (number) };
    m += packProphet (program);
    m.push_back (0xf7);
    return m;
}

// The edit buffer: F0 01 32 03 payload F7 (157 bytes).
inline Bytes prophetEdit (const Bytes& program, std::uint8_t model = 0x32)
{
    Bytes m { 0xf0, 0x01, model, 0x03 };
    m += packProphet (program);
    m.push_back (0xf7);
    return m;
}

//==============================================================================
// Access Virus: F0 00 20 33 01 device 10 bank program, 256 parameter bytes, a
// checksum, F7: 267 bytes; the long form pads to 524 before its F7.
inline constexpr int kVirusParameterBytes = 256;
inline constexpr int kVirusNameOffset = 240;
inline constexpr int kVirusNameLength = 10;

// Parameter bytes with the bipolar LFO amounts and the filter keyboard
// tracking at their centre (64), so that a program says nothing unless told.
inline Bytes virusProgram (Settings settings = {}, const std::string& name = {})
{
    Bytes data (kVirusParameterBytes, 0);
    for (int centred : { 46, 74, 75, 76, 77, 78 })
        data[static_cast<std::size_t> (centred)] = 64;
    for (const auto& [index, value] : settings)
        data[static_cast<std::size_t> (index)] = static_cast<std::uint8_t> (value);
    for (std::size_t i = 0; i < name.size() && i < kVirusNameLength; ++i)
        data[kVirusNameOffset + i] = static_cast<std::uint8_t> (name[i]);
    return data;
}

inline Bytes virusSingle (const Bytes& data, int bank = 0, int number = 0, bool longForm = false,
    std::uint8_t device = 0x00, std::uint8_t dumpKind = 0x10)
{
    Bytes m { 0xf0, 0x00, 0x20, 0x33, 0x01, device, dumpKind, static_cast<std::uint8_t> (bank),
        static_cast<std::uint8_t> (number) };
    m += data;
    unsigned sum = 0;
    for (auto b : data)
        sum += b;
    m.push_back (static_cast<std::uint8_t> (sum & 0x7f));
    if (longForm)
        m.resize (523, 0x00);
    m.push_back (0xf7);
    return m;
}
} // namespace sysfix

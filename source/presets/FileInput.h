#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the plug-in reads from the user's disk: presets, banks, imports, the
// legacy folder, the factory marker and the MIDI-learn file all come through
// here.
//
// Contents: a file is opened without blocking and examined on the open
// descriptor, so what is read is what was checked. Only a regular file (also at
// the end of symbolic links) is read; a named pipe, a device, a socket or a
// folder is never read from, so nothing waits for a writer or reads without end.
//
// Names: Linux file names are bytes and need not be UTF-8, while the framework's
// strings assume UTF-8 and misread other bytes (a stray byte can swallow the
// characters after it, so "caf\xe9 lead.h2p" has the extension "2p"). Names are
// therefore taken apart here as bytes, and shown as valid UTF-8 with U+FFFD in
// place of each byte that is not part of a well-formed sequence. A juce::File
// may carry such bytes in its path (the framework copies them through); only
// the functions here look inside them.
namespace filein
{
enum class Status
{
    read,       // a regular file, read
    missing,    // nothing at the path, or a symbolic link that leads nowhere
    folder,     // a folder
    notRegular, // a named pipe, a device or a socket: never read
    tooLarge,   // larger than the limit (with Overflow::refuse)
    failed      // could not be opened or read (permissions, a loop of links, an I/O error)
};

enum class Overflow
{
    refuse,  // a file larger than the limit is not read at all
    truncate // the first maxBytes bytes are read
};

struct Contents
{
    Status status = Status::missing;
    juce::MemoryBlock bytes; // empty unless status is read

    explicit operator bool() const noexcept { return status == Status::read; }
};

// Reads a regular file whole, or its first maxBytes bytes with Overflow::truncate.
Contents read (const juce::File& file, std::size_t maxBytes, Overflow overflow = Overflow::refuse);

// What is at a path, through symbolic links.
enum class Kind
{
    none, // nothing, or a link that leads nowhere (dangling, or a loop)
    regularFile,
    folder,
    other // a named pipe, a device or a socket
};

Kind kindOf (const juce::File& file);

// Whether anything at all is at the path, a link that leads nowhere included.
bool anythingAt (const juce::File& file);

// What tells one state of a regular file from another without reading it: the
// file (device and inode), its size and its modification time.
struct Version
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator== (const Version&) const = default;
};

// The version of the regular file at the path (through symbolic links), or
// nothing when no regular file is there.
std::optional<Version> versionOf (const juce::File& file);

// A 64-bit FNV-1a digest of bytes: tells the contents a record was written for
// from other contents (not a protection against deliberate collisions).
std::uint64_t digestOf (const void* data, std::size_t size);

// One entry of a folder.
struct Entry
{
    std::string name;   // the name's bytes
    juce::String shown; // the name as valid UTF-8
    juce::File file;
    Kind kind = Kind::none; // through symbolic links
    bool isLink = false;
};

// The entries directly in a folder ("." and ".." left out), in the order the
// system gives them; empty when it cannot be read.
std::vector<Entry> entriesOf (const juce::File& folder);

//==============================================================================
// The bytes of a path as the system takes them.
std::string pathBytes (const juce::File& file);

// The entry `name` (bytes, no "/") of folder, or an empty File when the name
// is empty, "." or "..", or holds a "/" or a zero byte.
juce::File childOf (const juce::File& folder, std::string_view name);

// Bytes as valid UTF-8: every byte that is not part of a well-formed UTF-8
// sequence (shortest form, no surrogates, at most U+10FFFF) becomes U+FFFD.
juce::String validText (std::string_view bytes);

// The file's name (its last path component) as bytes, and parts of it shown as
// valid UTF-8. The extension is the name from its last ".", the name without
// extension what comes before that dot when something does (as the framework
// splits valid names: ".hidden.xml" is ".hidden" with ".xml").
std::string nameBytes (const juce::File& file);
juce::String fileName (const juce::File& file);
juce::String fileNameWithoutExtension (const juce::File& file);
juce::String fileNameWithoutExtension (std::string_view name);

// Whether the name ends in the extension (such as ".xml"), ASCII letters in any case.
bool hasExtension (std::string_view name, std::string_view extension);
bool hasExtension (const juce::File& file, std::string_view extension);
} // namespace filein

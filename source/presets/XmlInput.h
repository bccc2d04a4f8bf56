#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

// The one way XML from outside (host state blocks, preset files, the starting
// preset, imported presets of our own format) gets in. The text is checked and
// parsed here from memory, never by JUCE's document reader and never with file
// access: bounded in size, depth, elements and attributes; valid UTF-8 only; no
// document type, entities or processing instructions after the declaration;
// duplicate attributes refused. What is refused is a failure with a reason and
// no document, so callers change nothing.
//
// A parameter document (root "PARAMETERS" in any letter case) is then reduced
// to what the parameter store can take safely: one child per parameter id (the
// first "PARAM" child holding it; any other child with that id goes), and every
// parameter value a finite number (a child whose value is not goes, so the
// parameter keeps its current value; a kept value too long for the framework's
// reader is written back in its shortest exact form). Children naming no
// parameter stay.
namespace xmlin
{
// Far above any real state or preset (about 95 elements, 190 attributes, 6 KB),
// low enough that the worst accepted document loads in milliseconds.
struct Limits
{
    std::size_t maxBytes = 1u << 20;
    int maxDepth = 16;
    int maxElements = 4096;
    int maxAttributesPerElement = 64;
    int maxAttributes = 16384;
};

enum class Failure
{
    none,
    tooLarge,
    badEncoding,     // not UTF-8, or a character XML does not allow
    forbiddenMarkup, // document type, entity, processing instruction
    tooDeep,
    tooManyElements,
    tooManyAttributes,
    malformed, // not a well-formed document
    wrongRoot, // a parameter document whose root is not "PARAMETERS"
    unreadable // the file or block could not be read
};

struct Result
{
    std::unique_ptr<juce::XmlElement> document;
    Failure failure = Failure::none;
    juce::String reason; // a short text for diagnostics when refused

    explicit operator bool() const noexcept { return document != nullptr; }
};

// The root tag of a parameter document (the parameter store's state type).
inline constexpr const char* kParameterRootTag = "PARAMETERS";

// Parses a whole document held in memory. Text content is checked and dropped:
// the documents read here keep everything in elements and attributes.
Result parse (const void* data, std::size_t size, const Limits& limits = {});

// parse, then the root tag test and the reduction of a parameter document.
Result readParameterDocument (const void* data, std::size_t size, const Limits& limits = {});

// The same from a file: read whole into memory first, refused when larger than
// the limit. Only a regular file is read (filein::read): a pipe, a device or a
// folder is unreadable, and nothing waits for one.
Result readParameterFile (const juce::File& file, const Limits& limits = {});

// The host's state block (magic "VC2!", 32-bit length, UTF-8 text, zero byte),
// read as the framework writes it: the text is the first min(length, size - 8)
// bytes after the header, up to a zero byte; then as readParameterDocument.
Result readStateBlock (const void* data, std::size_t size, const Limits& limits = {});

// The reduction step on its own, for documents built elsewhere.
void reduceParameterChildren (juce::XmlElement& root);

// The number when text is a whole decimal number (blanks around it allowed,
// any number of digits) that is finite as a float; nothing otherwise.
std::optional<double> finiteNumber (const juce::String& text);

// True when finiteNumber gives a number.
bool isFiniteNumber (const juce::String& text);

// A value of a document read here (a property of the state tree, which holds
// such values as text) as a number: text by numtext::leadingNumber, at any
// length; a value of any other kind as it converts itself.
double toNumber (const juce::var& value);
} // namespace xmlin

/*
 * Reads parameter documents from memory, files and state blocks into XmlElement trees, within
 * byte, element, attribute and depth limits. parse refuses text that is not strict UTF-8 of XML
 * characters before any markup is read; then Parser walks the bytes once, keeping an explicit
 * stack of open elements and stopping at the first failure. Only elements and attributes are kept:
 * text, comments and CDATA are checked and dropped. readParameterDocument adds the root tag check
 * and reduceParameterChildren, which keeps one PARAM child per known parameter id with a finite
 * value. readParameterFile and readStateBlock only find the bytes and hand them on.
 */
#include "XmlInput.h"

#include "FileInput.h"
#include "NumberText.h"
#include "ParameterTable.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xmlin
{
namespace
{
constexpr std::uint32_t kStateMagic = 0x21324356; // "VC2!" little-endian
constexpr std::size_t kStateHeaderBytes = 8;
constexpr const char* kParamTag = "PARAM";

// Tab, line feed and carriage return are the only control characters allowed; surrogates and
// FFFE/FFFF are excluded.
bool isXmlChar (std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF, no
// sequence cut at the end) holding only characters XML allows.
bool isValidText (const unsigned char* p, std::size_t n) noexcept
{
    // Decodes each sequence in full, so one pass checks form and character together.
    std::size_t i = 0;
    while (i < n)
    {
        std::uint32_t c = p[i];
        if (c < 0x80)
        {
            if (! isXmlChar (c))
                return false;
            ++i;
            continue;
        }

        std::size_t length = 0;
        std::uint32_t smallest = 0;
        // The lead byte gives the length, its payload bits and the smallest value that length may
        // encode.
        if ((c & 0xe0) == 0xc0)
        {
            length = 2;
            c &= 0x1f;
            smallest = 0x80;
        }
        else if ((c & 0xf0) == 0xe0)
        {
            length = 3;
            c &= 0x0f;
            smallest = 0x800;
        }
        else if ((c & 0xf8) == 0xf0)
        {
            length = 4;
            c &= 0x07;
            smallest = 0x10000;
        }
        else
        {
            // A continuation byte where a lead is expected, or a lead of F8 or above, is refused.
            return false;
        }

        // A sequence cut off by the end of the data is refused before its bytes are read.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3fu);
        }
        // C0 80 decodes to 0, below 0x80, and is refused as overlong; ED A0 80 gives D800, a
        // surrogate; F4 90 80 80 gives 0x110000, which isXmlChar refuses.
        if (c < smallest || (c >= 0xd800 && c <= 0xdfff) || ! isXmlChar (c))
            return false;
        i += length;
    }
    return true;
}

// Takes only values isXmlChar accepted, so at most four bytes: 0xE9 becomes C3 A9.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char> (c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char> (0xc0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xe0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (c & 0x3f));
    }
}

// Only XML white space; vertical tab and form feed are not spaces here.
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names are plain ASCII: every name the plug-in writes is, and the framework
// writes such names back exactly as read.
bool isNameStart (char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
// Non-ASCII name bytes fail here, so such a document is refused as malformed.
bool isNameChar (char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A checking parser for the plain XML the plug-in and the framework write:
// declaration, comments, elements, attributes, text, CDATA, character and the
// five predefined references. Iterative, so depth costs no stack.
class Parser
{
public:
    // Holds limits by reference; the caller's Limits must outlive the parser.
    Parser (const char* text, std::size_t size, const Limits& limitsToUse)
        : p (text), end (text + size), limits (limitsToUse)
    {
    }

    // On failure the result carries the first failure and its reason and no document.
    Result run()
    {
        Result result;
        if (! document())
        {
            result.failure = failure;
            result.reason = reason;
            return result;
        }
        result.document = std::move (root);
        return result;
    }

private:
    // An open element with its finished children, held apart until the end tag so they are
    // inserted all at once.
    struct Frame
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    // Keeps only the first failure, since later calls come from callers unwinding; always false,
    // so callers can return it.
    bool fail (Failure kind, const char* why)
    {
        if (failure == Failure::none)
        {
            failure = kind;
            reason = why;
        }
        return false;
    }

    // Checks the remaining length first, so no comparison reads past end.
    bool startsWith (std::string_view s) const noexcept
    {
        return static_cast<std::size_t> (end - p) >= s.size() && std::memcmp (p, s.data(), s.size()) == 0;
    }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // When the terminator is missing, p stays where it was and the document fails.
    bool skipPast (std::string_view terminator, const char* why)
    {
        const std::string_view rest (p, static_cast<std::size_t> (end - p));
        const auto at = rest.find (terminator);
        if (at == std::string_view::npos)
            return fail (Failure::malformed, why);
        p += at + terminator.size();
        return true;
    }

    bool document()
    {
        // A UTF-8 byte order mark is passed over.
        if (startsWith ("\xef\xbb\xbf"))
            p += 3;

        // The declaration may only stand at the very start.
        if (startsWith ("<?xml") && p + 5 < end && isSpace (p[5]))
        {
            // The declaration must close before any further '<': "<?xml version='1.0' <a/>" is
            // refused. "<?xml-stylesheet" is not a declaration and fails later as a processing
            // instruction.
            const std::string_view rest (p, static_cast<std::size_t> (end - p));
            const auto close = rest.find ("?>");
            if (close == std::string_view::npos || rest.substr (0, close).find ('<', 1) != std::string_view::npos)
                return fail (Failure::malformed, "unfinished XML declaration");
            p += close + 2;
        }

        if (! skipMisc())
            return false;
        if (p >= end || *p != '<')
            return fail (Failure::malformed, "no root element");
        if (! element())
            return false;
        if (! skipMisc())
            return false;
        // Anything left after the root and its trailing comments is refused.
        if (p != end)
            return fail (Failure::malformed, "text after the root element");
        return true;
    }

    // White space and comments between the declaration, the root and the end.
    bool skipMisc()
    {
        // Any number of comments is allowed; a processing instruction or a document type
        // declaration is refused, so no entity can ever be declared.
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->", "unfinished comment"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                return fail (Failure::forbiddenMarkup, "processing instruction");
            }
            else if (startsWith ("<!"))
            {
                return fail (Failure::forbiddenMarkup, "document type or markup declaration");
            }
            else
            {
                return true;
            }
        }
    }

    bool name (juce::String& out)
    {
        if (p >= end || ! isNameStart (*p))
            return fail (Failure::malformed, "bad name");
        const char* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        // Names were checked to be ASCII, so reading them as ASCII keeps every byte.
        out = juce::String (juce::CharPointer_ASCII (start), static_cast<std::size_t> (p - start));
        return true;
    }

    // At '&': a character reference or one of the five predefined entities.
    bool reference (std::string& out)
    {
        // Looks for ';' within 16 bytes: enough for "&#x10FFFF;", and it keeps the search short; a
        // reference padded with leading zeros past 16 bytes is refused.
        const std::string_view rest (p, std::min<std::size_t> (static_cast<std::size_t> (end - p), 16));
        const auto semicolon = rest.find (';');
        if (semicolon == std::string_view::npos)
            return fail (Failure::malformed, "bad reference");
        const auto body = rest.substr (1, semicolon - 1);
        p += semicolon + 1;

        static constexpr std::pair<std::string_view, char> kPredefined[] {
            { "lt", '<' }, { "gt", '>' }, { "amp", '&' }, { "quot", '"' }, { "apos", '\'' }
        };
        for (const auto& [entity, character] : kPredefined)
            if (body == entity)
            {
                out += character;
                return true;
            }

        // Any other named reference, such as "&nbsp;", is refused, since no document type can
        // define it.
        if (body.size() < 2 || body[0] != '#')
            return fail (Failure::forbiddenMarkup, "entity reference");

        // Only lowercase 'x' marks hex: "&#X41;" fails on the 'X'.
        const bool hex = body[1] == 'x';
        const auto digits = body.substr (hex ? 2 : 1);
        if (digits.empty())
            return fail (Failure::malformed, "bad character reference");
        std::uint32_t c = 0;
        for (const char d : digits)
        {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                return fail (Failure::malformed, "bad character reference");
            c = c * (hex ? 16u : 10u) + static_cast<std::uint32_t> (v);
            // Checked after every digit, so c is at most 0x10FFFF before the next multiply and
            // cannot overflow.
            if (c > 0x10ffff)
                return fail (Failure::badEncoding, "character reference out of range");
        }
        // "&#0;" or "&#xD800;" is refused here.
        if (! isXmlChar (c))
            return fail (Failure::badEncoding, "character reference to a character XML does not allow");
        appendUtf8 (out, c);
        return true;
    }

    bool attributeValue (juce::String& out)
    {
        if (p >= end || (*p != '"' && *p != '\''))
            return fail (Failure::malformed, "attribute value without quotes");
        const char quote = *p++;
        std::string value;
        for (;;)
        {
            if (p >= end)
                return fail (Failure::malformed, "unfinished attribute value");
            const char c = *p;
            if (c == quote)
            {
                ++p;
                break;
            }
            // A raw '<' inside a value is refused, as XML requires.
            if (c == '<')
                return fail (Failure::malformed, "'<' in an attribute value");
            if (c == '&')
            {
                if (! reference (value))
                    return false;
                continue;
            }
            // Line ends and tabs read as spaces; CR LF is one line end.
            if (c == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            // CR LF gives one space because p was moved onto the LF; a lone CR, LF or tab gives
            // one space each.
            value += isSpace (c) ? ' ' : c;
            ++p;
        }
        // Built as UTF-8 bytes, references included, and converted once at the end.
        out = juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
        return true;
    }

    // At '<' of a start tag. Leaves a finished element in `finished`, or pushes
    // an open one onto the stack.
    bool startTag (std::unique_ptr<juce::XmlElement>& finished)
    {
        ++p;
        // Every start tag counts, self-closing ones too, across the whole document.
        if (++elements > limits.maxElements)
            return fail (Failure::tooManyElements, "too many elements");
        // The new element would sit at depth stack size + 1; with maxDepth 1 only a root without
        // open children fits.
        if (static_cast<int> (stack.size()) + 1 > limits.maxDepth)
            return fail (Failure::tooDeep, "elements nested too deeply");

        juce::String tag;
        if (! name (tag))
            return false;
        auto element = std::make_unique<juce::XmlElement> (tag);

        int count = 0;
        for (;;)
        {
            // Marks where this round began, so an attribute right after a quote can be caught.
            const char* before = p;
            skipSpace();
            if (p >= end)
                return fail (Failure::malformed, "unfinished start tag");
            if (*p == '>')
            {
                ++p;
                stack.push_back ({ std::move (element), {} });
                return true;
            }
            if (*p == '/')
            {
                if (p + 1 >= end || p[1] != '>')
                    return fail (Failure::malformed, "bad start tag");
                p += 2;
                finished = std::move (element);
                return true;
            }
            // `<a x="1"y="2">` is refused here: no white space was skipped before the name.
            if (p == before)
                return fail (Failure::malformed, "attributes not separated by white space");

            juce::String attribute, value;
            if (! name (attribute))
                return false;
            skipSpace();
            if (p >= end || *p != '=')
                return fail (Failure::malformed, "attribute without '='");
            ++p;
            skipSpace();
            if (! attributeValue (value))
                return false;
            // Limits are checked before the duplicate check, so a duplicate over the limit reports
            // the limit.
            if (++count > limits.maxAttributesPerElement || ++attributes > limits.maxAttributes)
                return fail (Failure::tooManyAttributes, "too many attributes");
            // A second attribute with the same name fails instead of overwriting the first.
            if (element->hasAttribute (attribute))
                return fail (Failure::malformed, "duplicate attribute");
            element->setAttribute (juce::Identifier (attribute), value);
        }
    }

    // Hands a finished element to its parent, or makes it the root.
    void attach (std::unique_ptr<juce::XmlElement> element)
    {
        if (stack.empty())
            root = std::move (element);
        else
            stack.back().children.push_back (std::move (element));
    }

    // Inserting in reverse at index 0 rebuilds the source order: children A, B, C go in as C, then
    // B, then A in front.
    std::unique_ptr<juce::XmlElement> close()
    {
        auto frame = std::move (stack.back());
        stack.pop_back();
        // Inserting at the front is constant time; appending walks the list.
        for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
            frame.element->insertChildElement (it->release(), 0);
        return std::move (frame.element);
    }

    // A self-closing root ends at once; otherwise the loop runs until every element opened here is
    // closed.
    bool element()
    {
        std::unique_ptr<juce::XmlElement> finished;
        if (! startTag (finished))
            return false;
        if (finished != nullptr)
        {
            attach (std::move (finished));
            return true;
        }

        std::string scratch;
        while (! stack.empty())
        {
            if (p >= end)
                return fail (Failure::malformed, "unclosed element");

            // References in text are checked for range and character, then thrown away.
            if (*p == '&')
            {
                scratch.clear();
                if (! reference (scratch))
                    return false;
                continue;
            }
            if (*p != '<')
            {
                // Text: checked as a whole already, and dropped.
                const void* next = std::memchr (p, '<', static_cast<std::size_t> (end - p));
                // Skips to the next '<' or '&', whichever comes first, or to the end.
                const void* amp = std::memchr (p, '&', static_cast<std::size_t> (end - p));
                const char* stop = next != nullptr ? static_cast<const char*> (next) : end;
                if (amp != nullptr && static_cast<const char*> (amp) < stop)
                    stop = static_cast<const char*> (amp);
                p = stop;
                continue;
            }

            if (startsWith ("</"))
            {
                p += 2;
                juce::String tag;
                if (! name (tag))
                    return false;
                // Tag names must match exactly, case included.
                if (tag != stack.back().element->getTagName())
                    return fail (Failure::malformed, "end tag does not match");
                skipSpace();
                if (p >= end || *p != '>')
                    return fail (Failure::malformed, "bad end tag");
                ++p;
                // The closed element goes to its parent frame, or becomes the root when the stack
                // is empty.
                attach (close());
            }
            else if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->", "unfinished comment"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                p += 9;
                // CDATA content is skipped unread; outside the root, skipMisc refuses CDATA as
                // markup.
                if (! skipPast ("]]>", "unfinished CDATA section"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                return fail (Failure::forbiddenMarkup, "processing instruction");
            }
            else if (startsWith ("<!"))
            {
                return fail (Failure::forbiddenMarkup, "markup declaration");
            }
            else
            {
                if (! startTag (finished))
                    return false;
                if (finished != nullptr)
                    attach (std::move (finished));
            }
        }
        return true;
    }

    // The read position; it only moves forward.
    const char* p;
    const char* const end;
    const Limits& limits;
    // Totals for the whole document, checked against limits.maxElements and limits.maxAttributes.
    int elements = 0;
    int attributes = 0;
    // Open elements, innermost last; empty between the root's end tag and the end of the data.
    std::vector<Frame> stack;
    // Set only when the outermost element closes.
    std::unique_ptr<juce::XmlElement> root;
    Failure failure = Failure::none;
    juce::String reason;
};

// A refused result has no document.
Result refused (Failure failure, const char* reason)
{
    Result result;
    result.failure = failure;
    result.reason = reason;
    return result;
}
} // namespace

//==============================================================================
std::optional<double> finiteNumber (const juce::String& text)
{
    // Accepts only an optional sign, digits with an optional fraction holding at least one digit,
    // and an optional exponent with digits: "1.", ".5" and "-2e3" pass; ".", "1e", "inf", "nan"
    // and "0x10" do not.
    const auto trimmed = text.trim();
    const char* s = trimmed.toRawUTF8();
    std::size_t i = 0;
    const auto digitsAt = [&s, &i] {
        std::size_t count = 0;
        while (s[i] >= '0' && s[i] <= '9')
        {
            ++i;
            ++count;
        }
        return count;
    };

    // Each step reads s[i] only while it is a sign, digit, '.' or exponent mark, so the
    // terminating NUL ends every run.
    if (s[i] == '+' || s[i] == '-')
        ++i;
    auto mantissa = digitsAt();
    if (s[i] == '.')
    {
        ++i;
        mantissa += digitsAt();
    }
    // Digits before and after the point together must be at least one.
    if (mantissa == 0)
        return std::nullopt;
    if (s[i] == 'e' || s[i] == 'E')
    {
        ++i;
        if (s[i] == '+' || s[i] == '-')
            ++i;
        if (digitsAt() == 0)
            return std::nullopt;
    }
    // Anything after the number, even one letter, refuses the whole text.
    if (s[i] != '\0')
        return std::nullopt;

    // Parameters hold floats: a value past the float range would turn infinite.
    const double value = numtext::leadingNumber (trimmed.toRawUTF8());
    // "1e39" is refused, as is "3.5e38", just above FLT_MAX; "1e-50" is finite and passes.
    if (! std::isfinite (value) || std::abs (value) > static_cast<double> (FLT_MAX))
        return std::nullopt;
    return value;
}

bool isFiniteNumber (const juce::String& text)
{
    return finiteNumber (text).has_value();
}

// Strings go through the same number reader; any other var uses its own conversion to double.
double toNumber (const juce::var& value)
{
    if (value.isString())
        return numtext::leadingNumber (value.toString().toRawUTF8());
    return static_cast<double> (value);
}

// Checks run cheapest first: null data, size, encoding, then parsing. Empty data passes the first
// three and fails as having no root element.
Result parse (const void* data, std::size_t size, const Limits& limits)
{
    if (data == nullptr && size > 0)
        return refused (Failure::unreadable, "no data");
    // Refused by size before any byte is read.
    if (size > limits.maxBytes)
        return refused (Failure::tooLarge, "document too large");
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (! isValidText (bytes, size))
        return refused (Failure::badEncoding, "not valid UTF-8 XML text");
    return Parser (static_cast<const char*> (data), size, limits).run();
}

// Leaves children whose id names no known parameter untouched; for each known id it keeps at most
// one PARAM child.
void reduceParameterChildren (juce::XmlElement& root)
{
    std::array<bool, params::kNumParameters> seen {};
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // Taken first, because removing the child also deletes it.
        auto* const next = child->getNextElement();
        const int index = params::indexOf (child->getStringAttribute ("id").toRawUTF8());
        if (index >= 0)
        {
            auto& first = seen[static_cast<std::size_t> (index)];
            // Only the first child with a known id and a PARAM tag, in any case, is kept; later
            // duplicates and other tags with that id are removed.
            bool keep = ! first && child->getTagName().equalsIgnoreCase (kParamTag);
            if (keep)
                first = true;
            // first is already set, so when the first PARAM child's value is not a finite number,
            // it and every later child with that id are removed. A child without a value is kept.
            if (keep && child->hasAttribute ("value"))
            {
                // A long number is written back short: the parameter store
                // reads it later with the framework's reader.
                const auto text = child->getStringAttribute ("value");
                if (const auto value = finiteNumber (text))
                {
                    // A value numtext::isCompact accepts is left as written; any other is
                    // rewritten through numtext::shortForm.
                    if (! numtext::isCompact (text.toRawUTF8()))
                        child->setAttribute ("value", juce::String (numtext::shortForm (*value)));
                }
                else
                    keep = false;
            }

            if (keep)
                child->setTagName (kParamTag);
            else
                root.removeChildElement (child, true);
        }
        child = next;
    }
}

Result readParameterDocument (const void* data, std::size_t size, const Limits& limits)
{
    auto result = parse (data, size, limits);
    if (! result)
        return result;
    // The root tag is compared without regard to case; a refused root drops the parsed tree.
    if (! result.document->getTagName().equalsIgnoreCase (kParameterRootTag))
        return refused (Failure::wrongRoot, "not a parameter document");
    reduceParameterChildren (*result.document);
    return result;
}

Result readParameterFile (const juce::File& file, const Limits& limits)
{
    // Only a regular file is read: a pipe or a device could block or never end.
    const auto contents = filein::read (file, limits.maxBytes);
    // Too large is reported on its own; every other read failure counts as unreadable.
    if (contents.status == filein::Status::tooLarge)
        return refused (Failure::tooLarge, "document too large");
    if (! contents)
        return refused (Failure::unreadable, "not a readable file");
    return readParameterDocument (contents.bytes.getData(), contents.bytes.getSize(), limits);
}

Result readStateBlock (const void* data, std::size_t size, const Limits& limits)
{
    // Eight header bytes and at least one byte of text are needed.
    if (data == nullptr || size <= kStateHeaderBytes)
        return refused (Failure::unreadable, "block too short");

    const auto* bytes = static_cast<const unsigned char*> (data);
    // Built byte by byte as little-endian, so the host's byte order does not matter.
    const auto word = [bytes] (std::size_t at) {
        return static_cast<std::uint32_t> (bytes[at]) | (static_cast<std::uint32_t> (bytes[at + 1]) << 8)
               | (static_cast<std::uint32_t> (bytes[at + 2]) << 16) | (static_cast<std::uint32_t> (bytes[at + 3]) << 24);
    };
    if (word (0) != kStateMagic)
        return refused (Failure::unreadable, "not a state block");

    // Read as signed: a length with its top bit set is negative and refused.
    const auto length = static_cast<std::int32_t> (word (4));
    if (length <= 0)
        return refused (Failure::unreadable, "empty state block");

    // The text ends at the declared length, at the end of the data, or at the first zero byte:
    // with 100 bytes after the header, a length of 200 and a zero at offset 40, 40 bytes are
    // parsed.
    auto textSize = std::min (static_cast<std::size_t> (length), size - kStateHeaderBytes);
    const auto* text = bytes + kStateHeaderBytes;
    if (const void* zero = std::memchr (text, 0, textSize))
        textSize = static_cast<std::size_t> (static_cast<const unsigned char*> (zero) - text);
    // A zero as the first text byte leaves nothing to parse.
    if (textSize == 0)
        return refused (Failure::unreadable, "empty state block");

    return readParameterDocument (text, textSize, limits);
}
} // namespace xmlin

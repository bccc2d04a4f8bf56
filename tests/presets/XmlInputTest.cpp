#include "XmlInput.h"

#include "ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using xmlin::Failure;

std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// " a0=\"1\" a1=\"1\" ..."
std::string numberedAttributes (int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " a" + std::to_string (i) + "=\"1\"";
    return s;
}

xmlin::Result parse (const std::string& text, const xmlin::Limits& limits = {})
{
    return xmlin::parse (text.data(), text.size(), limits);
}

const char* nameOf (Failure f)
{
    switch (f)
    {
        case Failure::none: return "none";
        case Failure::tooLarge: return "tooLarge";
        case Failure::badEncoding: return "badEncoding";
        case Failure::forbiddenMarkup: return "forbiddenMarkup";
        case Failure::tooDeep: return "tooDeep";
        case Failure::tooManyElements: return "tooManyElements";
        case Failure::tooManyAttributes: return "tooManyAttributes";
        case Failure::malformed: return "malformed";
        case Failure::wrongRoot: return "wrongRoot";
        case Failure::unreadable: return "unreadable";
    }
    return "?";
}

// Each document is refused for its own reason; what the framework's own reader
// did with some of them is noted (hang, stack overflow, read past the end).
TEST (XmlInput, RefusedDocuments)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const struct
    {
        const char* name;
        std::string text;
        Failure expected;
    } cases[] {
        // The framework's reader looped forever on this one.
        { "processing instruction then text", "<PARAMETERS><?x?>t</PARAMETERS>", Failure::forbiddenMarkup },
        { "processing instruction before the root", decl + "<?x y?><PARAMETERS/>", Failure::forbiddenMarkup },
        { "declaration not at the start", " <a/>" + decl, Failure::forbiddenMarkup },
        // Stack overflows in the framework's reader.
        { "100000 nested elements", "<PARAMETERS>" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</PARAMETERS>",
            Failure::tooDeep },
        { "recursive entity", "<!DOCTYPE PARAMETERS [<!ENTITY a \"x&a;\">]><PARAMETERS v=\"&a;\"/>", Failure::forbiddenMarkup },
        { "external entity", "<!DOCTYPE PARAMETERS [<!ENTITY s SYSTEM \"/dev/zero\">]><PARAMETERS v=\"&s;\"/>",
            Failure::forbiddenMarkup },
        { "undeclared entity", "<PARAMETERS v=\"&s;\"/>", Failure::forbiddenMarkup },
        // Encoding.
        { "text ends inside a UTF-8 sequence", "<PARAMETERS v=\"\xe2\x82", Failure::badEncoding },
        { "invalid UTF-8 in a tag name", "<PARAMETERS><PA\xffRAM/></PARAMETERS>", Failure::badEncoding },
        { "overlong form", "<PARAMETERS v=\"\xc0\xbc\"/>", Failure::badEncoding },
        { "surrogate", "<PARAMETERS v=\"\xed\xa0\x80\"/>", Failure::badEncoding },
        { "control character", std::string ("<PARAMETERS v=\"\x01\"/>"), Failure::badEncoding },
        { "NUL", std::string ("<PARAMETERS v=\"a\0b\"/>", 21), Failure::badEncoding },
        { "reference to NUL", "<PARAMETERS v=\"&#0;\"/>", Failure::badEncoding },
        { "reference past Unicode", "<PARAMETERS v=\"&#x110000;\"/>", Failure::badEncoding },
        { "UTF-16 without a byte-order mark", std::string ("<\0a\0/\0>\0", 8), Failure::badEncoding },
        // Well-formedness.
        { "duplicate attribute", "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.3\" value=\"0.9\"/></PARAMETERS>",
            Failure::malformed },
        { "unclosed root", "<PARAMETERS><PARAM/>", Failure::malformed },
        { "mismatched end tag", "<PARAMETERS></PARAMETER>", Failure::malformed },
        { "two roots", "<a/><b/>", Failure::malformed },
        { "text after the root", "<a/>x", Failure::malformed },
        { "empty", "", Failure::malformed },
        { "no quotes", "<a v=1/>", Failure::malformed },
        { "'<' in an attribute", "<a v=\"<\"/>", Failure::malformed },
        { "attributes run together", "<a v=\"1\"w=\"2\"/>", Failure::malformed },
        { "non-ASCII name", "<PAR\xc3\xa9/>", Failure::malformed },
        // Size.
        // The default limits, far above a real state.
        { "65 attributes in one element", "<a" + numberedAttributes (65) + "/>", Failure::tooManyAttributes },
        { "4097 elements", "<a>" + repeat ("<b/>", 4096) + "</a>", Failure::tooManyElements },
        { "17 levels", repeat ("<a>", 17) + repeat ("</a>", 17), Failure::tooDeep },
        { "1 MiB and a byte", "<a>" + std::string ((1u << 20) - 6, ' ') + "</a>", Failure::tooLarge },
        { "16385 attributes", "<r>" + repeat ("<b" + numberedAttributes (64) + "/>", 256) + "<c x=\"\"/></r>",
            Failure::tooManyAttributes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parse (c.text);
        EXPECT_EQ (result.document == nullptr, c.expected != Failure::none);
        EXPECT_STREQ (nameOf (result.failure), nameOf (c.expected));
        EXPECT_EQ (result.reason.isNotEmpty(), c.expected != Failure::none);
    }
}

// Just under each limit is accepted, just over is refused.
TEST (XmlInput, LimitsAreExact)
{
    xmlin::Limits limits;
    limits.maxBytes = 200;
    limits.maxDepth = 3;
    limits.maxElements = 5;
    limits.maxAttributesPerElement = 2;
    limits.maxAttributes = 4;

    const auto attributes = numberedAttributes;

    const struct
    {
        const char* name;
        std::string text;
        Failure expected;
    } cases[] {
        { "depth 3", "<a><b><c/></b></a>", Failure::none },
        { "depth 4", "<a><b><c><d/></c></b></a>", Failure::tooDeep },
        { "5 elements", "<a><b/><b/><b/><b/></a>", Failure::none },
        { "6 elements", "<a><b/><b/><b/><b/><b/></a>", Failure::tooManyElements },
        { "2 attributes", "<a" + attributes (2) + "/>", Failure::none },
        { "3 attributes", "<a" + attributes (3) + "/>", Failure::tooManyAttributes },
        { "4 attributes in all", "<a" + attributes (2) + "><b" + attributes (2) + "/></a>", Failure::none },
        { "5 attributes in all", "<a" + attributes (2) + "><b" + attributes (2) + "/><c a=\"1\"/></a>",
            Failure::tooManyAttributes },
        { "200 bytes", "<a>" + std::string (193, 'x') + "</a>", Failure::none },
        { "201 bytes", "<a>" + std::string (194, 'x') + "</a>", Failure::tooLarge },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (nameOf (parse (c.text, limits).failure), nameOf (c.expected));
    }
}

// What the framework writes reads back as written: references, line ends in
// values, comments, CDATA and text (dropped), a byte-order mark.
TEST (XmlInput, ReadsWhatTheFrameworkWrites)
{
    juce::XmlElement original ("PARAMETERS");
    original.setAttribute ("uiScale", 1.25);
    original.setAttribute ("name", "a<b>&\"c'\r\nd\te \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9");
    for (int i = 0; i < 3; ++i)
    {
        auto* child = original.createNewChildElement ("PARAM");
        child->setAttribute ("id", "p" + juce::String (i));
        child->setAttribute ("value", i * 0.5);
    }

    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto text = original.toString (format).toStdString();
        const auto result = parse (text);
        ASSERT_TRUE (result) << result.reason;
        EXPECT_TRUE (result.document->isEquivalentTo (&original, false)) << text;
    }

    const auto result = parse ("\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- c -->\n<a x=\"&#65;&#x42;&lt;\">text<![CDATA[<<]]>"
                               "<!-- inner --><b/>more &amp; text</a>\n<!-- after -->\n");
    ASSERT_TRUE (result) << result.reason;
    EXPECT_EQ (result.document->getStringAttribute ("x"), "AB<");
    EXPECT_EQ (result.document->getNumChildElements(), 1); // the text is not kept
    EXPECT_EQ (result.document->getChildElement (0)->getTagName(), "b");

    // Line ends and tabs in an attribute read as spaces, CR LF as one.
    EXPECT_EQ (parse ("<a v=\"1\r\n2\n3\t4\"/>").document->getStringAttribute ("v"), "1 2 3 4");
}

// One child per parameter id: the first PARAM child holding it. Values that are
// not finite numbers drop their child; children naming no parameter stay.
TEST (XmlInput, ParameterDocumentsAreReduced)
{
    const std::string text = "<parameters uiScale=\"1.5\">"
                             "<OTHER id=\"resonance\" value=\"nan\"/>"       // not a PARAM: goes
                             "<PARAM id=\"cutoff\" value=\"0.3\"/>"          // first: stays
                             "<PARAM id=\"cutoff\" value=\"nan\"/>"          // duplicate: goes
                             "<param id=\"resonance\" value=\" 0.4 \"/>"     // stays, tag made exact
                             "<PARAM id=\"resonance\" value=\"0.9\"/>"       // duplicate: goes
                             "<PARAM id=\"glide\" value=\"inf\"/>"           // not finite: goes
                             "<PARAM id=\"glide\" value=\"0.2\"/>"           // duplicate of a refused one: goes
                             "<PARAM id=\"volume\" value=\"1e39\"/>"         // beyond float: goes
                             "<PARAM id=\"eco\" value=\"0x1\"/>"             // not a decimal number: goes
                             "<PARAM id=\"aged\" value=\"1abc\"/>"           // trailing text: goes
                             "<PARAM id=\"revFocus\"/>"                      // no value (default): stays
                             "<PARAM id=\"rq\" value=\"-1.5e-3\"/>"          // stays
                             "<PARAM id=\"noSuchParameter\" value=\"nan\"/>" // names no parameter: stays
                             "<PARAM id=\"noSuchParameter\" value=\"2\"/>"
                             "</parameters>";
    const auto result = xmlin::readParameterDocument (text.data(), text.size());
    ASSERT_TRUE (result) << result.reason;

    std::vector<std::string> kept;
    for (const auto* child : result.document->getChildIterator())
        kept.push_back ((child->getTagName() + " " + child->getStringAttribute ("id") + " "
                         + child->getStringAttribute ("value", "-"))
                            .toStdString());
    EXPECT_EQ (kept, (std::vector<std::string> { "PARAM cutoff 0.3", "PARAM resonance  0.4 ", "PARAM revFocus -",
                         "PARAM rq -1.5e-3", "PARAM noSuchParameter nan",
                         "PARAM noSuchParameter 2" }));
    EXPECT_EQ (result.document->getStringAttribute ("uiScale"), "1.5");

    const std::string other = "<STATE><PARAM id=\"cutoff\" value=\"0.3\"/></STATE>";
    EXPECT_EQ (xmlin::readParameterDocument (other.data(), other.size()).failure, Failure::wrongRoot);
}

TEST (XmlInput, FiniteNumbers)
{
    const std::string zeros (1100, '0');
    for (const std::string& yes : std::vector<std::string> { "0", "-0", "+1", "0.5", ".5", "5.", "1e3", "1E-3", " 2 ", "3.4e38", "5e-4294967296",
             "0e5555555555555555", "0." + zeros + "1", "0." + zeros + "25e1101", "1" + zeros + "e-1100" })
        EXPECT_TRUE (xmlin::isFiniteNumber (yes)) << yes.substr (0, 24);
    for (const std::string& no : std::vector<std::string> { "", " ", "nan", "NaN", "inf", "-inf", "1e39", "1e999", "0x1", "1,5", "1abc", "e3", ".",
             "--1", "1e", "1 2", "1e4294967296", "1e4294967335", "-1e99999999999999999999",
             "1" + zeros, "1" + zeros + ".5" })
        EXPECT_FALSE (xmlin::isFiniteNumber (no)) << no.substr (0, 24);
}

// A kept value too long for the framework's reader is written back in its
// shortest exact form, so that the parameter store reading it later sees a
// short number of the same value; a short one is kept as it stands.
TEST (XmlInput, KeptValuesAreWrittenShort)
{
    const std::string zeros (1100, '0');
    const std::string text = "<PARAMETERS>"
                             "<PARAM id=\"cutoff\" value=\"1e4294967296\"/>" // infinite: goes
                             "<PARAM id=\"resonance\" value=\"1"
                             + zeros + "\"/>" // infinite: goes
                                       "<PARAM id=\"glide\" value=\"0e5555555555555555\"/>"
                                       "<PARAM id=\"rq\" value=\"0."
                             + zeros + "25e1101\"/>"
                                       "<PARAM id=\"volume\" value=\"  +0.75000000000000000000000000000000001 \"/>"
                                       "<PARAM id=\"aged\" value=\" 1.0e-000 \"/>"
                                       "<PARAM id=\"revMix\" value=\"1.0e-0001\"/>"
                                       "<PARAM id=\"eco\" value=\"1\"/>"
                                       "</PARAMETERS>";
    const auto result = xmlin::readParameterDocument (text.data(), text.size());
    ASSERT_TRUE (result) << result.reason;

    std::vector<std::string> kept;
    for (const auto* child : result.document->getChildIterator())
        kept.push_back ((child->getStringAttribute ("id") + " " + child->getStringAttribute ("value")).toStdString());
    EXPECT_EQ (kept, (std::vector<std::string> { "glide 0", "rq 2.5", "volume 0.75", "aged  1.0e-000 ",
                         "revMix 0.1", "eco 1" }));
}

// The state block as the framework writes it; the text stops at the length
// field, the block's end or a zero byte, whichever comes first.
TEST (XmlInput, StateBlocks)
{
    const auto block = [] (const std::string& text, std::int32_t length) {
        std::string b = "VC2!";
        for (int i = 0; i < 4; ++i)
            b += static_cast<char> (static_cast<std::uint32_t> (length) >> (8 * i));
        return b + text;
    };
    const std::string doc = "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.3\"/></PARAMETERS>";
    const auto size = static_cast<std::int32_t> (doc.size());

    const struct
    {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] {
        { "as written", block (doc, size) + '\0', true },
        { "length counts the zero byte", block (doc, size + 1) + '\0', true },
        { "length beyond the block", block (doc, 1000000), true },
        { "zero byte inside the text", block (doc + '\0' + "junk", size + 5), true },
        { "length cuts the root", block (doc, size - 1) + ">", false },
        { "zero length", block (doc, 0), false },
        { "negative length", block (doc, -1), false },
        { "wrong magic", "VC2?" + block (doc, size).substr (4), false },
        { "header only", block ("", 5), false },
        { "text ends inside a UTF-8 sequence", block ("<PARAMETERS a=\"\xe2\x82", 1000), false },
        { "processing instruction then text (40 bytes)", block ("<PARAMETERS><?x?>t</PARAMETERS>", 32) + '\0', false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = xmlin::readStateBlock (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (static_cast<bool> (result), c.accepted) << result.reason;

        // A std::string keeps a zero byte after its end, which would stop a
        // search that runs past the block. The block again in a heap buffer of
        // its exact size (a read past it shows under the address sanitizer),
        // and followed by bytes that would change the answer if read: they
        // complete the cut UTF-8 sequence, and spoil every whole document.
        const auto blockSize = c.bytes.size();
        const auto exact = std::make_unique<char[]> (blockSize);
        std::memcpy (exact.get(), c.bytes.data(), blockSize);
        EXPECT_EQ (static_cast<bool> (xmlin::readStateBlock (exact.get(), blockSize)), c.accepted) << "exact buffer";
        const auto followed = c.bytes + "\xac\"/>";
        EXPECT_EQ (static_cast<bool> (xmlin::readStateBlock (followed.data(), blockSize)), c.accepted) << "bytes after the block";
    }
    EXPECT_EQ (block ("<PARAMETERS><?x?>t</PARAMETERS>", 32).size() + 1, 40u);
}

// A file is read whole into memory, bounded: a device that never ends is not a file.
TEST (XmlInput, FilesAreReadBounded)
{
    EXPECT_EQ (xmlin::readParameterFile (juce::File ("/dev/zero")).failure, Failure::unreadable);
    EXPECT_EQ (xmlin::readParameterFile (juce::File()).failure, Failure::unreadable);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tarnwell-xmlinput-" + juce::String (::getpid()), "", false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto big = folder.getChildFile ("big.xml");
    xmlin::Limits limits;
    limits.maxBytes = 64;
    big.replaceWithText ("<PARAMETERS>" + juce::String::repeatedString (" ", 100) + "</PARAMETERS>");
    EXPECT_EQ (xmlin::readParameterFile (big, limits).failure, Failure::tooLarge);
    EXPECT_EQ (xmlin::readParameterFile (folder).failure, Failure::unreadable);
    EXPECT_TRUE (xmlin::readParameterFile (big));
    folder.deleteRecursively();
}
} // namespace

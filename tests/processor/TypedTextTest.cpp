// Text typed for a parameter: only well-formed UTF-8 within the size bound
// reaches the text readers, a choice takes only its entries' exact texts, and
// no text gives a value that is not finite.

#include "MinimalProcessor.h"
#include "ParameterLayout.h"
#include "ParameterText.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
struct Utf8Case
{
    const char* what;
    std::string bytes;
    bool wellFormed;
};

// Each boundary of the encoding, on both sides.
const Utf8Case kUtf8[] {
    { "empty", "", true },
    { "ASCII with a NUL", std::string ("a\0b", 3), true },
    { "U+007F", "\x7f", true },
    { "U+0080", "\xc2\x80", true },
    { "U+07FF", "\xdf\xbf", true },
    { "U+0800", "\xe0\xa0\x80", true },
    { "U+D7FF", "\xed\x9f\xbf", true },
    { "U+E000", "\xee\x80\x80", true },
    { "U+FFFF", "\xef\xbf\xbf", true },
    { "U+10000", "\xf0\x90\x80\x80", true },
    { "U+10FFFF", "\xf4\x8f\xbf\xbf", true },
    { "lone continuation", "\x80", false },
    { "C0 lead (overlong)", "\xc0\x80", false },
    { "C1 lead (overlong)", "\xc1\xbf", false },
    { "overlong U+07FF in three bytes", "\xe0\x9f\xbf", false },
    { "surrogate U+D800", "\xed\xa0\x80", false },
    { "surrogate U+DFFF", "\xed\xbf\xbf", false },
    { "overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false },
    { "U+110000", "\xf4\x90\x80\x80", false },
    { "F5 lead", "\xf5\x80\x80\x80", false },
    { "FF", "\xff", false },
    { "two-byte sequence cut at the end", "ab\xc3", false },
    { "four-byte sequence cut at the end", "\xf0\x9f\x8e", false },
    { "continuation replaced by ASCII", "\xe2\x82"
                                        "a",
        false },
};

TEST (TypedText, WellFormedUtf8AtEveryBoundary)
{
    for (const auto& c : kUtf8)
    {
        EXPECT_EQ (params::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
        // The file names' and the MIDI-learn file's reading keeps exactly the
        // well-formed text as it is.
        EXPECT_EQ (utf8text::sanitised (c.bytes) == c.bytes, c.wellFormed) << c.what;
    }
}

// A view that ends inside a sequence is refused without a look past its end,
// where the bytes would complete the sequence: on the heap exactly as long as
// the view (the address sanitizer catches a read past it), and inside a
// longer buffer that goes on with the missing bytes.
struct CutCase
{
    std::string view;  // ends inside a sequence
    std::string rest;  // what would complete it
    std::string shown; // the view sanitised
};

TEST (TypedText, AViewEndingInsideASequenceIsRefusedWithoutReadingPastIt)
{
    const CutCase cases[] {
        { "ab\xc3", "\xa9", "ab\xef\xbf\xbd" },
        { "\xe2\x82", "\xac", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "x\xf0\x9f\x8e", "\x89", "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        const auto exact = std::make_unique<char[]> (c.view.size());
        std::memcpy (exact.get(), c.view.data(), c.view.size());
        const auto longer = c.view + c.rest;
        for (const char* bytes : { static_cast<const char*> (exact.get()), longer.data() })
        {
            const std::string_view view (bytes, c.view.size());
            const auto lead = view.find_first_of ("\xc3\xe2\xf0");
            ASSERT_EQ (utf8text::sequenceLength (view.substr (lead)), 0u) << c.shown;
            EXPECT_FALSE (utf8text::isWellFormed (view)) << c.shown;
            EXPECT_FALSE (params::isWellFormedUtf8 (bytes, view.size())) << c.shown;
            EXPECT_EQ (utf8text::sanitised (view), c.shown);
        }
    }
}

// The parameter objects as the store holds them.
class TypedTextOnLayout : public ::testing::Test
{
protected:
    std::optional<float> typed (std::string_view id, const std::string& text)
    {
        auto* parameter = apvts.getParameter (juce::String (id.data(), id.size()));
        return params::normalisedValueForTypedText (*parameter, text.data(), text.size());
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    testing_support::MinimalProcessor processor;
    juce::AudioProcessorValueTreeState apvts { processor, nullptr, "PARAMETERS", params::createLayout() };
};

// Malformed or oversized text is refused for every kind of parameter, before
// any reader sees it; the same text well formed is read.
TEST_F (TypedTextOnLayout, MalformedOrOversizedTextIsRefused)
{
    for (const std::string_view id : { "oscASaw", "syncMode", "cutoff", "revMix", "lfoFreq", "oscAFreq" })
    {
        for (const auto& c : kUtf8)
        {
            if (c.wellFormed)
                continue;
            EXPECT_FALSE (typed (id, c.bytes).has_value()) << id << ": " << c.what;
            EXPECT_FALSE (typed (id, "50" + c.bytes).has_value()) << id << ": 50 + " << c.what;
        }
        EXPECT_FALSE (typed (id, std::string (params::kMaxTypedTextBytes + 1, '1')).has_value()) << id;
    }
    EXPECT_EQ (typed ("cutoff", std::string (params::kMaxTypedTextBytes - 3, ' ') + "50").value_or (-1.0f), 0.5f);
    EXPECT_EQ (typed ("cutoff", "50 \xc2\xb0").value_or (-1.0f), 0.5f);
}

// Every float refuses numbers that are not finite; a choice refuses what is not
// exactly one of its entries; a switch keeps the framework's reading of words
// and numbers.
TEST_F (TypedTextOnLayout, OnlyTextsThatNameAValue)
{
    for (const auto& info : params::kParameters)
    {
        const auto id = info.id;
        if (info.kind == params::Kind::floatParam)
        {
            for (const char* text : { "nan", "-NaN", "inf", "-Infinity", "1e999" })
                EXPECT_FALSE (typed (id, text).has_value()) << id << " \"" << text << "\"";
        }
        if (info.kind == params::Kind::choiceParam)
        {
            for (int k = 0; k < info.choices.size; ++k)
            {
                const std::string entry = info.choices[k];
                const float expected = static_cast<float> (k) / static_cast<float> (info.choices.size - 1);
                EXPECT_EQ (typed (id, entry).value_or (-1.0f), expected) << id << " \"" << entry << "\"";
                EXPECT_FALSE (typed (id, entry + " ").has_value()) << id;
                EXPECT_FALSE (typed (id, juce::String (entry).toLowerCase().toStdString() + "x").has_value()) << id;
            }
            EXPECT_FALSE (typed (id, "").has_value()) << id;
        }
    }
    // The issue's own examples.
    for (const char* text : { "off", "sync", "Sync ", "sync wide" })
        EXPECT_FALSE (typed ("syncMode", text).has_value()) << text;
    EXPECT_FALSE (typed ("arpClockDiv", "1/16T").has_value());
    EXPECT_EQ (typed ("syncMode", "Sync Wide").value_or (-1.0f), 0.0f);

    const std::pair<const char*, float> switches[] { { "on", 1.0f }, { "Yes", 1.0f }, { "TRUE", 1.0f }, { "off", 0.0f },
        { "no", 0.0f }, { "2", 1.0f }, { "0", 0.0f }, { "maybe", 0.0f } };
    for (const auto& [text, expected] : switches)
        EXPECT_EQ (typed ("oscASaw", text).value_or (-1.0f), expected) << text;
}
// Numbers whose exponent or digits run past what an int or three exponent
// digits hold: read at their true size, so a huge one is refused as infinite,
// a tiny one is zero, and none wraps round to an ordinary value.
TEST_F (TypedTextOnLayout, LongNumbersReadAtTheirTrueSize)
{
    const std::string hundredsOfZeros (1000, '0');
    for (const auto& info : params::kParameters)
    {
        if (info.kind != params::Kind::floatParam)
            continue;
        const auto id = info.id;
        for (const std::string& text : std::vector<std::string> { "1e4294967297", "-1e4294967297", "1" + hundredsOfZeros, "1e99999999999999999999" })
            EXPECT_FALSE (typed (id, text).has_value()) << id << " " << text.substr (0, 24);
        // The same text as a short number, whatever its length.
        const std::string tiny[] { "5e-4294967296", "0e5555555555555555", "0." + hundredsOfZeros + "1" };
        for (const auto& text : tiny)
            EXPECT_EQ (typed (id, text), typed (id, "0")) << id << " " << text.substr (0, 24);
        EXPECT_EQ (typed (id, "0." + hundredsOfZeros.substr (0, 400) + "3e401"), typed (id, "3")) << id;
    }

    // A fuzzed text: zeros, then an exponent of fifteen digits and more.
    const std::string fuzzed = std::string (51, '0') + "e555555555555555" + std::string (31, '0') + "&";
    EXPECT_EQ (typed ("cutoff", fuzzed), typed ("cutoff", "0"));
    EXPECT_EQ (typed ("oscAFreq", "+1e1 semitones"), typed ("oscAFreq", "10"));
}

// A switch reads a leading whole number as on when it is not zero, at any size.
TEST_F (TypedTextOnLayout, SwitchNumbersAtAnySize)
{
    const std::pair<const char*, float> cases[] { { "-2147483648", 1.0f }, { "4294967296", 1.0f },
        { "99999999999999999999", 1.0f }, { "  -7 steps", 1.0f },
        { "0000000000000000000000", 0.0f }, { "-0", 0.0f },
        { "0.7", 0.0f }, { "", 0.0f } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (typed ("oscASaw", text).value_or (-1.0f), expected) << text;
}
} // namespace

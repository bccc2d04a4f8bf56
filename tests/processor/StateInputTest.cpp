// Host state blocks that once hung, crashed or poisoned the instance: each is
// refused and changes nothing, or is reduced to a safe state.

#include "ProcessorRig.h"

#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using prig::allRaw;
using prig::save;

std::vector<std::uint8_t> blockOf (const std::string& text, std::int32_t length)
{
    std::vector<std::uint8_t> b { 'V', 'C', '2', '!' };
    for (int i = 0; i < 4; ++i)
        b.push_back (static_cast<std::uint8_t> (static_cast<std::uint32_t> (length) >> (8 * i)));
    b.insert (b.end(), text.begin(), text.end());
    return b;
}

// As the framework writes it: the length is the text's, a zero byte follows.
std::vector<std::uint8_t> blockOf (const std::string& text)
{
    auto b = blockOf (text, static_cast<std::int32_t> (text.size()));
    b.push_back (0);
    return b;
}

struct ProgramChanges : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.programChanged ? 1 : 0;
    }
};

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class StateInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::mt19937 random (3);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (auto* parameter : p->getParameters())
            parameter->setValueNotifyingHost (unit (random));
        p->addListener (&changes);
    }
    void TearDown() override { p->removeListener (&changes); }

    // Handed over in a heap buffer of the block's exact size, as a host may
    // keep it: a read past its end shows under the address sanitizer.
    bool restore (const std::vector<std::uint8_t>& b)
    {
        const auto exact = std::make_unique<std::uint8_t[]> (b.size());
        std::copy (b.begin(), b.end(), exact.get());
        return p->restoreState (exact.get(), static_cast<int> (b.size()));
    }

    std::unique_ptr<OndrixAudioProcessor> p = prig::makeProcessor();
    ProgramChanges changes;
};

TEST_F (StateInput, HostileBlocksAreRefusedAndChangeNothing)
{
    std::string manyAttributes = "<PARAMETERS";
    for (int i = 0; i < 50000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";
    manyAttributes += "/>";

    const struct
    {
        const char* name;
        std::vector<std::uint8_t> block;
    } cases[] {
        // 40 bytes that made the host loop forever.
        { "processing instruction then text", blockOf ("<PARAMETERS><?x?>t</PARAMETERS>") },
        // Stack overflows.
        { "100000 nested elements", blockOf ("<PARAMETERS>" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</PARAMETERS>") },
        { "recursive entity", blockOf ("<!DOCTYPE PARAMETERS [<!ENTITY a \"x&a;\">]><PARAMETERS v=\"&a;\"/>") },
        // Read past the end of the block.
        { "text ends inside a UTF-8 sequence", blockOf ("<PARAMETERS><PARAM id=\"cutoff\" value=\"0.5\"/></PARAMETERS\xe2\x82", 200) },
        // Accepted, then saved as a block the plug-in itself refused.
        { "invalid UTF-8 in a tag name", blockOf ("<PARAMETERS><PA\xffRAM id=\"x\"/><PARAM id=\"cutoff\" value=\"0.5\"/></PARAMETERS>") },
        { "external entity", blockOf ("<!DOCTYPE PARAMETERS [<!ENTITY s SYSTEM \"/etc/hostname\">]><PARAMETERS uiScale=\"&s;\"/>") },
        { "duplicated attribute", blockOf ("<PARAMETERS><PARAM id=\"cutoff\" value=\"0.5\" value=\"0.9\"/></PARAMETERS>") },
        // 0.7 MB, 50,000 attributes: six seconds of the host's main thread.
        { "50000 attributes", blockOf (manyAttributes) },
    };

    const auto before = allRaw (*p);
    const auto savedBefore = save (*p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (restore (c.block));
        EXPECT_EQ (allRaw (*p), before);
    }
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (save (*p), savedBefore);
}

// Blocks that end where their text ends, without the zero byte the framework
// writes, or whose length field reaches past their end: the text is read up to
// the block's end and no further. Each block is also tried with bytes after it
// that would change the answer if they were read.
TEST_F (StateInput, TheTextEndsAtTheBlocksEnd)
{
    const std::string doc = "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.125\"/></PARAMETERS>";
    const auto size = static_cast<std::int32_t> (doc.size());
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> block;
        bool accepted;
    } cases[] {
        { "no zero byte", blockOf (doc, size), true },
        { "length past the end", blockOf (doc, size + 1000), true },
        { "largest length", blockOf (doc, 0x7fffffff), true },
        { "cut inside a UTF-8 sequence", blockOf ("<PARAMETERS a=\"\xe2\x82", 1000), false },
        { "cut inside the root", blockOf (doc.substr (0, doc.size() - 1), 1000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prig::setRaw (*p, "cutoff", 0.5f);
        EXPECT_EQ (restore (c.block), c.accepted);
        EXPECT_EQ (prig::raw (*p, "cutoff"), c.accepted ? 0.125f : 0.5f);

        // The bytes after the block complete the cut sequence and spoil a
        // whole document.
        auto followed = c.block;
        for (const char byte : std::string ("\xac\"/>"))
            followed.push_back (static_cast<std::uint8_t> (byte));
        prig::setRaw (*p, "cutoff", 0.5f);
        EXPECT_EQ (p->restoreState (followed.data(), static_cast<int> (c.block.size())), c.accepted) << "bytes after the block";
        EXPECT_EQ (prig::raw (*p, "cutoff"), c.accepted ? 0.125f : 0.5f);
    }
}

// A second child with the same id (a PARAM or any other tag) once put NaN into
// the store behind the checks' back. For every parameter: the first PARAM child
// counts, a later finite one included, and the sound stays finite.
TEST_F (StateInput, DuplicateChildrenCannotCarryNaN)
{
    std::string text = "<PARAMETERS>";
    for (const auto& info : params::kParameters)
    {
        const std::string id (info.id);
        text += "<OTHER id=\"" + id + "\" value=\"nan\"/>";
        text += "<PARAM id=\"" + id + "\" value=\"" + std::to_string (info.defaultValue) + "\"/>";
        text += "<PARAM id=\"" + id + "\" value=\"nan\"/>";
        text += "<PARAM id=\"" + id + "\" value=\"" + std::to_string (info.defaultValue + 1.0f) + "\"/>";
        text += "<param id=\"" + id + "\" value=\"inf\"/>";
    }
    text += "</PARAMETERS>";
    ASSERT_TRUE (restore (blockOf (text)));

    for (const auto& info : params::kParameters)
        EXPECT_FLOAT_EQ (prig::raw (*p, info.id.data()), info.defaultValue) << info.id;

    // The state saved now is the one that sounds: one child per parameter.
    const auto saved = save (*p);
    const auto again = juce::AudioProcessor::getXmlFromBinary (saved.data(), static_cast<int> (saved.size()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getNumChildElements(), params::kNumParameters);
}

// Numbers past an int's exponent or hundreds of digits long, as every
// parameter's value: an infinite one leaves the parameter as it was, a tiny
// one sets its lowest value, never a value wrapped round to something ordinary.
TEST_F (StateInput, LongNumbersAreReadAtTheirTrueSize)
{
    const std::string zeros (1100, '0');
    for (const auto& info : params::kParameters)
    {
        const std::string id (info.id);
        const float before = prig::raw (*p, id.c_str());
        for (const std::string& value : std::vector<std::string> { "1e4294967296", "1" + zeros, "-1e4294967297" })
        {
            ASSERT_TRUE (restore (blockOf ("<PARAMETERS><PARAM id=\"" + id + "\" value=\"" + value + "\"/></PARAMETERS>")));
            EXPECT_EQ (prig::raw (*p, id.c_str()), before) << id << " " << value.substr (0, 16);
        }
        for (const std::string& value : std::vector<std::string> { "5e-4294967296", "-0." + zeros + "1" })
        {
            ASSERT_TRUE (restore (blockOf ("<PARAMETERS><PARAM id=\"" + id + "\" value=\"" + value + "\"/></PARAMETERS>")));
            EXPECT_EQ (prig::raw (*p, id.c_str()), std::clamp (0.0f, info.start, info.end)) << id << " " << value.substr (0, 16);
        }
        ASSERT_TRUE (restore (blockOf ("<PARAMETERS><PARAM id=\"" + id + "\" value=\"" + std::to_string (before) + "\"/></PARAMETERS>")));
    }
}

// Whatever single value a block sets, the next note renders finite samples.
TEST_F (StateInput, NonFiniteValuesNeverReachTheSound)
{
    for (const auto& info : params::kParameters)
    {
        const std::string id (info.id);
        ASSERT_TRUE (restore (blockOf ("<PARAMETERS><PARAM id=\"" + id + "\" value=\"nan\"/><PARAM id=\"" + id
                                       + "\" value=\"1e39\"/></PARAMETERS>")));
        EXPECT_TRUE (std::isfinite (prig::raw (*p, id.c_str()))) << id;
    }
    prig::activate (*p);
    const auto out = prig::render (*p, 8192, 512, { prig::noteOn (0, 60), prig::noteOff (4096, 60) });
    for (const float x : out.channels[0])
        ASSERT_TRUE (std::isfinite (x));
}

// A restore clears the modified mark, also when the store has to adjust what it
// was given (a missing value, off the step grid, out of range).
TEST_F (StateInput, RestoreLeavesTheSoundUnmodified)
{
    const struct
    {
        const char* name;
        const char* child;
    } cases[] {
        { "no value", "<PARAM id=\"revFocus\"/>" },
        { "off the grid", "<PARAM id=\"dlyTime\" value=\"30.3\"/>" },
        { "out of range", "<PARAM id=\"resonance\" value=\"1.7\"/>" },
        { "choice out of range", "<PARAM id=\"arpClockDiv\" value=\"30\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p->apvts.state.setProperty ("note", juce::Random::getSystemRandom().nextDouble(), nullptr);
        ASSERT_TRUE (p->presetManager.isDirty);
        ASSERT_TRUE (restore (blockOf (std::string ("<PARAMETERS>") + c.child + "</PARAMETERS>")));
        save (*p); // the store writes its values into the tree, as its timer does
        EXPECT_FALSE (p->presetManager.isDirty);
    }
}

// What a restore could not take exactly (out of range, off the grid) is saved
// as the value that sounds, also when the parameter already held that value
// (the second restore of the same block), so the state saved does not depend
// on what came before.
TEST_F (StateInput, SavedValuesAreTheSoundingOnes)
{
    const struct
    {
        const char* id;
        const char* value;
    } cases[] { { "resonance", "1.7" }, { "vintageAmount", "2.0" }, { "dlyTime", "30.3" }, { "arpClockDiv", "30" },
        { "oscASaw", "-3" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto block = blockOf (std::string ("<PARAMETERS><PARAM id=\"") + c.id + "\" value=\"" + c.value + "\"/></PARAMETERS>");
        ASSERT_TRUE (restore (block));
        const auto first = save (*p);
        ASSERT_TRUE (restore (block));
        const auto second = save (*p);
        EXPECT_EQ (second, first);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (second.data(), static_cast<int> (second.size()));
        ASSERT_NE (xml, nullptr);
        const auto* child = xml->getChildByAttribute ("id", c.id);
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), prig::raw (*p, c.id));
    }
}

// What a restore accepted saves as a block that restores to the same state.
TEST_F (StateInput, AcceptedBlocksSaveAsBlocksThatRestore)
{
    const std::string text = "<PARAMETERS uiScale=\"1.5\" note=\"&#x1F3B9; caf\xc3\xa9 &lt;&amp;&gt;\">"
                             "<PARAM id=\"cutoff\" value=\"0.25\"/><EXTRA id=\"x\" deep=\"1\"><more/></EXTRA>"
                             "<PARAM id=\"future\" value=\"3\"/></PARAMETERS>";
    ASSERT_TRUE (restore (blockOf (text)));
    const auto first = save (*p);
    auto other = prig::makeProcessor();
    ASSERT_TRUE (other->restoreState (first.data(), static_cast<int> (first.size())));
    EXPECT_EQ (save (*other), first);
    EXPECT_EQ (allRaw (*other), allRaw (*p));
    EXPECT_EQ (other->apvts.state.getProperty ("note").toString(), juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb9 caf\xc3\xa9 <&>"));
}
} // namespace

#include "PresetTestSupport.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::Param;
using ptest::presetRoot;
using ptest::presetText;

// Counts the program-changed notifications the processor sends its host.
struct HostListener : juce::AudioProcessorListener
{
    int programChanges = 0;
    int otherChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged && ! details.latencyChanged && ! details.parameterInfoChanged
            && ! details.nonParameterStateChanged)
            ++programChanges;
        else
            ++otherChanges;
    }
};

class PresetLoading : public ptest::StoreInCleanFolders
{
protected:
    void SetUp() override
    {
        ptest::StoreInCleanFolders::SetUp();
        store->addListener (&host);
    }

    void TearDown() override
    {
        store->removeListener (&host);
        ptest::StoreInCleanFolders::TearDown();
    }

    bool apply (const std::string& text) { return manager().applyPresetFile (write ("Test.xml", text)); }

    float raw (const char* id) { return store->raw (id); }

    HostListener host;
};

//==============================================================================
struct RootTagCase
{
    const char* tag;
    bool loads;
};

void PrintTo (const RootTagCase& c, std::ostream* os) { *os << c.tag; }

class RootTag : public PresetLoading, public testing::WithParamInterface<RootTagCase>
{
};

TEST_P (RootTag, ComparedIgnoringCase)
{
    const auto& c = GetParam();
    EXPECT_EQ (apply (presetText ({ { "cutoff", "0.9" } }, {}, c.tag)), c.loads);
    EXPECT_FLOAT_EQ (raw ("cutoff"), c.loads ? 0.9f : 0.55f);
    EXPECT_EQ (host.programChanges, c.loads ? 1 : 0);
    EXPECT_EQ (stateChanges, c.loads ? 1 : 0); // the state replacement
    EXPECT_EQ (host.otherChanges, 0);
}

INSTANTIATE_TEST_SUITE_P (Presets, RootTag,
    testing::Values (RootTagCase { "PARAMETERS", true }, RootTagCase { "parameters", true },
        RootTagCase { "Parameters", true }, RootTagCase { "PARAMETER", false },
        RootTagCase { "STATE", false }, RootTagCase { "PARAM", false }));

TEST_F (PresetLoading, UnreadableFilesChangeNothing)
{
    store->set ("cutoff", 0.3f);
    store->apvts.copyState();
    stateChanges = 0;
    const auto folder = presetRoot().getChildFile ("Folder.xml");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const juce::File files[] { juce::File(), presetRoot().getChildFile ("Missing.xml"), folder,
        write ("Empty.xml", ""), write ("Broken.xml", "<PARAMETERS><PARAM id=\"cutoff\""),
        write ("Text.xml", "not xml at all") };
    for (const auto& file : files)
        EXPECT_FALSE (manager().applyPresetFile (file)) << file.getFullPathName();

    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.3f);
    EXPECT_EQ (host.programChanges, 0);
    EXPECT_EQ (stateChanges, 0);
    EXPECT_EQ (manager().currentPresetName, "Init");
}

//==============================================================================
// The amount knob means something else under each envelope law: a file saved
// under the other law has its amount converted on the way in.
struct LawCase
{
    bool currentLaw;        // VX ENV switch before loading
    const char* attribute;  // "vxEnvLaw" text, nullptr for none
    const char* vxEnvChild; // the file's own "vxEnv" value, nullptr for none
    const char* amount;
    float expected;
};

void PrintTo (const LawCase& c, std::ostream* os)
{
    *os << "law " << c.currentLaw << ", vxEnvLaw " << (c.attribute ? c.attribute : "-") << ", vxEnv "
        << (c.vxEnvChild ? c.vxEnvChild : "-") << ", amount " << c.amount;
}

class EnvelopeLaw : public PresetLoading, public testing::WithParamInterface<LawCase>
{
};

TEST_P (EnvelopeLaw, RemapsTheFilterEnvelopeAmount)
{
    const auto& c = GetParam();
    store->set ("vxEnv", c.currentLaw ? 1.0f : 0.0f);

    std::vector<Param> children { { "filtEnvAmt", c.amount } };
    if (c.vxEnvChild != nullptr)
        children.push_back ({ "vxEnv", c.vxEnvChild });
    ptest::Attributes attributes;
    if (c.attribute != nullptr)
        attributes.push_back ({ "vxEnvLaw", c.attribute });
    const auto text = presetText (children, attributes);
    ASSERT_TRUE (apply (text));

    EXPECT_NEAR (raw ("filtEnvAmt"), c.expected, 1e-6f);
    EXPECT_EQ (raw ("vxEnv") > 0.5f, c.currentLaw);             // a global: never taken from the file
    EXPECT_FALSE (store->apvts.state.hasProperty ("vxEnvLaw")); // describes the file, not the sound
}

INSTANTIATE_TEST_SUITE_P (
    Presets, EnvelopeLaw,
    testing::Values (LawCase { true, "0", nullptr, "0.25", 0.625f }, // n / 2 + 1/2
        LawCase { false, "1", nullptr, "0.25", 0.0f },               // 2n - 1, clamped
        LawCase { false, "1", nullptr, "0.8", 0.6f },
        LawCase { true, "1", nullptr, "0.3", 0.3f },        // same law: unchanged
        LawCase { false, nullptr, nullptr, "0.25", 0.25f }, // no hint: law off
        LawCase { true, nullptr, nullptr, "0.25", 0.625f },
        LawCase { true, "true", nullptr, "0.25", 0.625f }, // a word reads as 0
        LawCase { false, " 2", nullptr, "0.25", 0.0f },    // blanks, then digits
        LawCase { false, "-1", nullptr, "0.8", 0.6f },
        LawCase { false, "1x", nullptr, "0.8", 0.6f },
        LawCase { false, nullptr, "1", "0.8", 0.6f }, // the file's own switch
        LawCase { true, nullptr, "0.4", "0.8", 0.9f },
        LawCase { true, "1", "0", "0.3", 0.3f })); // the attribute wins

// A second child of the same id is dropped on reading: the first one is
// remapped, and it is the one that sounds.
TEST_F (PresetLoading, OnlyTheFirstAmountChildIsRemappedAndKept)
{
    store->set ("vxEnv", 1.0f);
    ASSERT_TRUE (apply (presetText ({ { "filtEnvAmt", "0.2" }, { "filtEnvAmt", "0.9" } }, { { "vxEnvLaw", "0" } })));
    int seen = 0;
    for (const auto& child : store->apvts.state)
        if (child.getProperty ("id").toString() == "filtEnvAmt")
        {
            EXPECT_NEAR (static_cast<double> (child.getProperty ("value")), 0.6, 1e-6);
            ++seen;
        }
    EXPECT_EQ (seen, 1);
    EXPECT_NEAR (raw ("filtEnvAmt"), 0.6, 1e-6);
}

//==============================================================================
struct GlobalCase
{
    const char* id;
    float current; // set before loading (not the default)
    const char* inFile;
};

void PrintTo (const GlobalCase& c, std::ostream* os) { *os << c.id; }

class GlobalParameters : public PresetLoading, public testing::WithParamInterface<GlobalCase>
{
};

TEST_P (GlobalParameters, KeepTheirValuesWhateverTheFileSays)
{
    const auto& c = GetParam();
    store->set (c.id, c.current);
    ASSERT_TRUE (apply (presetText ({ { c.id, c.inFile }, { "cutoff", "0.9" } })));
    EXPECT_FLOAT_EQ (raw (c.id), c.current);
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.9f);
    EXPECT_NEAR (static_cast<double> (store->treeValue (c.id)), c.current, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Presets, GlobalParameters,
    testing::Values (GlobalCase { "volume", 0.55f, "0.1" }, GlobalCase { "rq", 0.0f, "1" },
        GlobalCase { "aftertouch", 0.4f, "0.9" }, GlobalCase { "vxEnv", 1.0f, "0" },
        GlobalCase { "eco", 0.0f, "1" }, GlobalCase { "aged", 1.0f, "0" }));

TEST_F (PresetLoading, GlobalsAbsentFromTheFileAreAddedToTheTree)
{
    store->set ("volume", 0.3f);
    ASSERT_TRUE (apply (presetText ({ { "cutoff", "0.9" } })));
    for (const auto* id : params::kGlobalIds)
        EXPECT_FALSE (store->treeValue (id).isVoid()) << id;
    EXPECT_FLOAT_EQ (raw ("volume"), 0.3f);

    // Right after the file's own children, in the order every state saved after a
    // load has listed them: saved states stay byte for byte what they were.
    std::vector<std::string> order;
    for (const auto& child : store->apvts.state)
        order.push_back (child.getProperty ("id").toString().toStdString());
    ASSERT_GE (order.size(), 7u);
    EXPECT_EQ (std::vector<std::string> (order.begin(), order.begin() + 7),
        (std::vector<std::string> { "cutoff", "volume", "rq", "aftertouch", "vxEnv", "eco", "aged" }));
}

//==============================================================================
TEST_F (PresetLoading, AMissingValueMeansTheDefaultAMissingChildKeepsTheValue)
{
    store->set ("revFocus", 80.0f);
    store->set ("dlyMix", 70.0f);
    store->apvts.copyState(); // what the store's timer does: the tree holds the values
    ASSERT_TRUE (apply (presetText ({ { "revFocus", nullptr }, { "cutoff", "0.9" } })));

    EXPECT_FLOAT_EQ (raw ("revFocus"), 50.0f); // its default
    EXPECT_FLOAT_EQ (raw ("dlyMix"), 70.0f);   // not in the file: unchanged
    // The kept value is in the tree, so saving the sound keeps it too.
    EXPECT_FLOAT_EQ (static_cast<float> (store->treeValue ("dlyMix")), 70.0f);
    EXPECT_FALSE (manager().isDirty);
}

TEST_F (PresetLoading, UnknownIdsStayInTheTreeWithoutEffect)
{
    ASSERT_TRUE (apply (presetText ({ { "noSuchParameter", "3" }, { "cutoff", "0.9" } })));
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.9f);
    EXPECT_EQ (store->treeValue ("noSuchParameter").toString(), "3");
}

// The store writes back values a parameter could not take exactly; that is the
// preset as loaded, not a change of it.
TEST_F (PresetLoading, OffGridValuesAreWrittenBackWithoutMarkingTheSoundModified)
{
    ASSERT_TRUE (apply (presetText ({ { "dlyTime", "30.3" }, { "resonance", "1.7" }, { "arpClockDiv", "30" } })));
    EXPECT_FLOAT_EQ (raw ("dlyTime"), 30.5f);
    EXPECT_FLOAT_EQ (raw ("resonance"), 1.0f);
    EXPECT_FLOAT_EQ (raw ("arpClockDiv"), 18.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (store->treeValue ("dlyTime")), 30.5f);
    EXPECT_FLOAT_EQ (static_cast<float> (store->treeValue ("resonance")), 1.0f);
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (stateChanges, 1);
}

//==============================================================================
TEST_F (PresetLoading, ModifiedMarkRisesOnceOnAnyPropertyChangeAndClearsOnLoad)
{
    write ("Bank/Lead.xml", presetText ({ { "cutoff", "0.9" } }));
    ASSERT_TRUE (manager().loadPresetFromBank ("Bank", "Lead"));
    EXPECT_EQ (manager().currentPresetName, "Lead");
    EXPECT_EQ (manager().currentBankName, "Bank");
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (stateChanges, 2); // the replacement, then the new names

    store->set ("cutoff", 0.2f);
    store->apvts.copyState(); // the value reaches the tree
    EXPECT_TRUE (manager().isDirty);
    EXPECT_EQ (stateChanges, 3);

    store->set ("resonance", 0.7f);
    store->apvts.copyState();
    store->apvts.state.setProperty ("note", 1.25, nullptr);
    EXPECT_EQ (stateChanges, 3); // already modified: no further call

    ASSERT_TRUE (manager().loadPresetFromBank ("Bank", "Lead"));
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (stateChanges, 5);
}

TEST_F (PresetLoading, AnyPropertyOfTheTreeCounts)
{
    // A root property other than the window's scale.
    store->apvts.state.setProperty ("note", 1.5, nullptr);
    EXPECT_TRUE (manager().isDirty);
    EXPECT_EQ (stateChanges, 1);
}

// The window's scale belongs to the instance: setting it, also to a value no
// preset had, leaves the sound unmodified.
TEST_F (PresetLoading, TheWindowScaleIsNoChangeOfTheSound)
{
    write ("Lead.xml", presetText ({ { "cutoff", "0.9" } }));
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Lead"));
    stateChanges = 0;
    for (const double scale : { 1.5, 0.75, 1.5 })
        store->apvts.state.setProperty ("uiScale", scale, nullptr);
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (stateChanges, 0);

    // A property of that name on a parameter's child is no window scale.
    store->apvts.state.getChild (0).setProperty ("uiScale", 2.0, nullptr);
    EXPECT_TRUE (manager().isDirty);
}

// Loads keep the instance's window scale as they keep the global parameters:
// the scale the file carries (a preset saved from a state that had one) is
// not taken, and an instance without one does not get one.
TEST_F (PresetLoading, LoadsKeepTheWindowScale)
{
    write ("Scaled.xml", presetText ({ { "cutoff", "0.9" } }, { { "uiScale", "1.25" } }));
    write ("Bank/Plain.xml", presetText ({ { "cutoff", "0.3" } }));

    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Scaled"));
    EXPECT_FALSE (store->apvts.state.hasProperty ("uiScale"));

    store->apvts.state.setProperty ("uiScale", 1.1666666269302368, nullptr);
    for (const auto& [bank, name] : std::vector<std::pair<const char*, const char*>> {
             { "Bank", "Plain" }, { "", "Scaled" }, { "Bank", "Plain" } })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (manager().loadPresetFromBank (bank, name));
        EXPECT_EQ (static_cast<double> (store->apvts.state.getProperty ("uiScale")), 1.1666666269302368);
        EXPECT_FALSE (manager().isDirty);
    }
    ASSERT_TRUE (manager().applyPresetFile (presetRoot().getChildFile ("Scaled.xml")));
    EXPECT_EQ (static_cast<double> (store->apvts.state.getProperty ("uiScale")), 1.1666666269302368);
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.9f);

    // An import writes files and leaves the sound, and the scale, as they are.
    const auto imported = manager().importPresetFile (presetRoot().getChildFile ("Bank/Plain.xml"));
    EXPECT_TRUE (imported.ok) << imported.message;
    EXPECT_EQ (static_cast<double> (store->apvts.state.getProperty ("uiScale")), 1.1666666269302368);
}

// What a saved host state says about the preset line never comes in with a
// preset file: the names are the ones the load gives.
TEST_F (PresetLoading, PresetLineAttributesInAFileStayOutOfTheTree)
{
    write ("Bank/Lead.xml", presetText ({ { "cutoff", "0.9" } },
                                { { "presetName", "Other" }, { "presetBank", "Elsewhere" }, { "presetModified", "1" } }));
    ASSERT_TRUE (manager().loadPresetFromBank ("Bank", "Lead"));
    EXPECT_EQ (manager().currentPresetName, "Lead");
    EXPECT_EQ (manager().currentBankName, "Bank");
    EXPECT_FALSE (manager().isDirty);
    for (const char* attribute : { "presetName", "presetBank", "presetModified" })
        EXPECT_FALSE (store->apvts.state.hasProperty (attribute)) << attribute;
}

TEST_F (PresetLoading, AStateReplacementClearsTheMarkAndKeepsTheNames)
{
    write ("Lead.xml", presetText ({ { "cutoff", "0.9" } }));
    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Lead"));
    store->apvts.state.setProperty ("note", 1.5, nullptr);
    ASSERT_TRUE (manager().isDirty);
    stateChanges = 0;

    store->apvts.replaceState (store->apvts.copyState());
    EXPECT_FALSE (manager().isDirty);
    EXPECT_EQ (stateChanges, 1);
    EXPECT_EQ (manager().currentPresetName, "Lead");
}

TEST_F (PresetLoading, WithoutACallbackNothingIsCalled)
{
    manager().onPresetStateChanged = nullptr;
    write ("Lead.xml", presetText ({ { "cutoff", "0.9" } }));
    EXPECT_TRUE (manager().loadPresetFromBank ({}, "Lead"));
    store->apvts.state.setProperty ("note", 1.5, nullptr);
    EXPECT_TRUE (manager().isDirty);
}

//==============================================================================
TEST_F (PresetLoading, LoadFromBankFindsLegalFileNamesAndAnyExtensionCase)
{
    write ("MyBank/AB.xml", presetText ({ { "cutoff", "0.1" } }));
    write ("Upper.XML", presetText ({ { "cutoff", "0.2" } }));

    ASSERT_TRUE (manager().loadPresetFromBank ("My:Bank", "A/B"));
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.1f);
    EXPECT_EQ (manager().currentPresetName, "A/B"); // the name as given
    EXPECT_EQ (manager().currentBankName, "My:Bank");

    ASSERT_TRUE (manager().loadPresetFromBank ({}, "Upper"));
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.2f);
    EXPECT_EQ (manager().currentBankName, "");
}

TEST_F (PresetLoading, AFailedLoadFromBankKeepsTheNames)
{
    write ("Bank/Lead.xml", presetText ({ { "cutoff", "0.9" } }));
    write ("Bank/Bad.xml", presetText ({ { "cutoff", "0.9" } }, {}, "STATE"));
    ASSERT_TRUE (manager().loadPresetFromBank ("Bank", "Lead"));
    store->apvts.state.setProperty ("note", 1.5, nullptr);
    stateChanges = 0;

    for (const auto& [bank, name] : std::vector<std::pair<const char*, const char*>> {
             { "Bank", "Missing" }, { "Bank", "Bad" }, { "Missing", "Lead" }, { "", "Lead" }, { "..", "Lead" } })
    {
        EXPECT_FALSE (manager().loadPresetFromBank (bank, name)) << bank << "/" << name;
        EXPECT_EQ (manager().currentPresetName, "Lead");
        EXPECT_EQ (manager().currentBankName, "Bank");
        EXPECT_TRUE (manager().isDirty);
    }
    EXPECT_EQ (stateChanges, 0);
}

//==============================================================================
TEST (StripGlobalParams, RemovesEveryGlobalParamChildAndNothingElse)
{
    const auto xml = juce::parseXML (
        "<PARAMETERS uiScale=\"1.5\">"
        "<PARAM id=\"volume\" value=\"0.1\"/><PARAM id=\"cutoff\" value=\"0.2\"/><param id=\"rq\" value=\"1\"/>"
        "<PARAM id=\"volume\" value=\"0.3\"/><PARAM id=\"Volume\" value=\"0.4\"/><PARAM id=\"aftertouch\"/>"
        "<PARAM id=\"vxEnv\" value=\"1\"/><PARAM id=\"eco\" value=\"0\"/><PARAM id=\"aged\" value=\"1\"/>"
        "<OTHER id=\"volume\"/><PARAM id=\"volume \" value=\"0.5\"/></PARAMETERS>");
    ASSERT_NE (xml, nullptr);
    PresetManager::stripGlobalParams (*xml);

    std::vector<std::string> left;
    for (const auto* child : xml->getChildIterator())
        left.push_back ((child->getTagName() + ":" + child->getStringAttribute ("id")).toStdString());
    EXPECT_EQ (left, (std::vector<std::string> { "PARAM:cutoff", "PARAM:Volume", "OTHER:volume", "PARAM:volume " }));
    EXPECT_EQ (xml->getStringAttribute ("uiScale"), "1.5");
}

TEST (GlobalParameterIds, AreTheTablesGlobalParameters)
{
    std::vector<std::string> fromTable;
    for (const auto& info : params::kParameters)
        if (info.global)
            fromTable.emplace_back (info.id);
    std::vector<std::string> listed (params::kGlobalIds.begin(), params::kGlobalIds.end());
    std::sort (fromTable.begin(), fromTable.end());
    std::sort (listed.begin(), listed.end());
    EXPECT_EQ (listed, fromTable);
}

//==============================================================================
// What the editor's save writes, read back byte by byte.
class PresetDocument : public PresetLoading, public testing::WithParamInterface<bool>
{
};

TEST_P (PresetDocument, IsTheStateWithoutGlobalsInTheTextFormWithCrLf)
{
    const bool vxEnvOn = GetParam();
    store->set ("vxEnv", vxEnvOn ? 1.0f : 0.0f);
    store->set ("cutoff", 0.125f);
    store->set ("volume", 0.25f);
    store->apvts.state.setProperty ("uiScale", 1.5, nullptr);

    const auto document = manager().createPresetDocument();
    ASSERT_NE (document, nullptr);
    const auto file = presetRoot().getChildFile ("Saved.xml");
    ASSERT_TRUE (PresetManager::writePresetFile (*document, file));
    const auto bytes = ptest::readBytes (file);

    const std::string head = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS uiScale=\"1.5\" vxEnvLaw=\"")
                             + (vxEnvOn ? "1" : "0") + "\">\r\n  <PARAM id=\"";
    EXPECT_EQ (bytes.substr (0, head.size()), head);
    const std::string tail = "\"/>\r\n</PARAMETERS>\r\n";
    ASSERT_GT (bytes.size(), tail.size());
    EXPECT_EQ (bytes.substr (bytes.size() - tail.size()), tail);

    int lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n')
        {
            ++lines;
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
    EXPECT_EQ (lines, 3 + (params::kNumParameters - 6) + 1);

    for (const auto& info : params::kParameters)
    {
        const auto needle = "id=\"" + std::string (info.id) + "\"";
        EXPECT_EQ (bytes.find (needle) != std::string::npos, ! info.global) << info.id;
    }

    // Read back into another instance: every sound parameter arrives.
    ptest::StoreProcessor other;
    other.set ("vxEnv", vxEnvOn ? 1.0f : 0.0f);
    ASSERT_TRUE (other.manager.applyPresetFile (file));
    for (const auto& info : params::kParameters)
    {
        if (! info.global)
        {
            EXPECT_FLOAT_EQ (other.raw (info.id.data()), raw (info.id.data())) << info.id;
        }
    }
    EXPECT_FLOAT_EQ (other.raw ("volume"), 0.7f);
    // The scale the file carries is the saving instance's window, not this one's.
    EXPECT_FALSE (other.apvts.state.hasProperty ("uiScale"));
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetDocument, testing::Bool());
} // namespace

// A value that is not a number keeps the parameter's current value, as a missing
// child does: NaN must never reach the store and the sound.
TEST_F (PresetLoading, ValuesThatAreNotNumbersKeepTheCurrentValue)
{
    store->set ("cutoff", 0.3f);
    store->set ("lfoFreq", 0.4f);
    const auto file = write ("NotNumbers.xml", presetText ({ { "cutoff", "nan" }, { "lfoFreq", "inf" }, { "resonance", "0.5" } }));
    ASSERT_TRUE (manager().applyPresetFile (file));
    EXPECT_FLOAT_EQ (raw ("cutoff"), 0.3f);
    EXPECT_FLOAT_EQ (raw ("lfoFreq"), 0.4f);
    EXPECT_FLOAT_EQ (raw ("resonance"), 0.5f);
}

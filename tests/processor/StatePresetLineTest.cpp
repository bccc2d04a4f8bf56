// The preset the preset line names travels with the host's saved state: a
// reopened session names the preset whose sound it plays, with its modified
// mark, and a state saved before that names no preset.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace
{
using namespace prig;

struct Shown
{
    std::string name, bank;
    bool modified;
    bool operator== (const Shown&) const = default;
};

void PrintTo (const Shown& s, std::ostream* os) { *os << s.bank << "/" << s.name << (s.modified ? " *" : ""); }

Shown shownBy (OndrixAudioProcessor& p)
{
    const auto& m = p.presetManager;
    return { m.currentPresetName.toStdString(), m.currentBankName.toStdString(), m.isDirty };
}

bool restore (OndrixAudioProcessor& p, const std::vector<std::uint8_t>& block)
{
    return p.restoreState (block.data(), static_cast<int> (block.size()));
}

class StatePresetLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (shownBy (*session), (Shown { "11 BRASS", "Classic", false }));
        ASSERT_EQ (shownBy (*reopened), (Shown { "11 BRASS", "Classic", false }));
        reopened->presetManager.onPresetStateChanged = [this] { ++lineUpdates; };
    }

    std::unique_ptr<OndrixAudioProcessor> session = makeStartingProcessor();
    std::unique_ptr<OndrixAudioProcessor> reopened = makeStartingProcessor();
    int lineUpdates = 0;
};

// Another preset chosen, saved, reopened in a fresh instance (which starts on
// "11 BRASS"): the sound and the names are the chosen preset's.
TEST_F (StatePresetLine, AReopenedSessionNamesItsPreset)
{
    ASSERT_TRUE (session->presetManager.loadPresetFromBank ("Classic", "12 CROSS MOD"));
    const auto saved = save (*session);

    ASSERT_TRUE (restore (*reopened, saved));
    EXPECT_EQ (shownBy (*reopened), (Shown { "12 CROSS MOD", "Classic", false }));
    EXPECT_EQ (allRaw (*reopened), allRaw (*session));
    EXPECT_GE (lineUpdates, 1);
    EXPECT_EQ (save (*reopened), saved);
}

// A changed preset comes back changed, whatever it was before the restore.
TEST_F (StatePresetLine, TheModifiedMarkComesBackWithIt)
{
    setRaw (*session, "cutoff", 0.05f);
    save (*session); // the store writes the value into its tree, as its timer does
    ASSERT_TRUE (session->presetManager.isDirty);
    const auto modified = save (*session);

    ASSERT_TRUE (restore (*reopened, modified));
    EXPECT_EQ (shownBy (*reopened), (Shown { "11 BRASS", "Classic", true }));
    EXPECT_EQ (save (*reopened), modified);

    // And an unmodified one clears a mark the instance had.
    const auto clean = save (*makeStartingProcessor());
    lineUpdates = 0;
    ASSERT_TRUE (restore (*reopened, clean));
    EXPECT_EQ (shownBy (*reopened), (Shown { "11 BRASS", "Classic", false }));
    EXPECT_GE (lineUpdates, 1);
}

// A state without the names (saved before they were written, or by hand)
// still loads, and shows its sound as unnamed: the line's text for a sound
// without a preset, never the starting preset's name.
TEST_F (StatePresetLine, AStateWithoutNamesShowsTheSoundUnnamed)
{
    ASSERT_TRUE (session->presetManager.loadPresetFromBank ("Classic", "12 CROSS MOD"));
    const auto saved = save (*session);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), static_cast<int> (saved.size()));
    ASSERT_NE (xml, nullptr);
    for (const char* attribute : { "presetName", "presetBank", "presetModified" })
    {
        EXPECT_TRUE (xml->hasAttribute (attribute)) << attribute;
        xml->removeAttribute (attribute);
    }
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);

    ASSERT_TRUE (reopened->restoreState (older.getData(), static_cast<int> (older.getSize())));
    EXPECT_EQ (shownBy (*reopened), (Shown { "Init", "", false }));
    EXPECT_EQ (allRaw (*reopened), allRaw (*session));
    EXPECT_GE (lineUpdates, 1);

    // An empty name names no preset either.
    xml->setAttribute ("presetName", "");
    xml->setAttribute ("presetBank", "Classic");
    juce::AudioProcessor::copyXmlToBinary (*xml, older);
    ASSERT_TRUE (session->restoreState (older.getData(), static_cast<int> (older.getSize())));
    EXPECT_EQ (shownBy (*session), (Shown { "Init", "", false }));
}

// A state whose names lead to no listed preset (a bank that is gone, a preset
// its bank does not hold, a name in another letter case, a bank name that
// would leave the preset folder or whose legal file name is a listed bank's
// folder) shows its sound as unnamed, as a state
// without names does: the line never names a preset that is not there, nor
// one of the same name elsewhere whose sound differs.
struct UnlistedCase
{
    const char* what;
    const char* name;
    const char* bank;
};

void PrintTo (const UnlistedCase& c, std::ostream* os) { *os << c.what; }

class UnlistedNames : public StatePresetLine, public ::testing::WithParamInterface<UnlistedCase>
{
};

TEST_P (UnlistedNames, ShowTheSoundUnnamed)
{
    const auto& c = GetParam();
    ASSERT_TRUE (session->presetManager.loadPresetFromBank ("Classic", "12 CROSS MOD"));
    setRaw (*session, "cutoff", 0.05f);
    const auto saved = save (*session);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), static_cast<int> (saved.size()));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("presetName", c.name);
    xml->setAttribute ("presetBank", c.bank);
    xml->setAttribute ("presetModified", "1");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    ASSERT_TRUE (reopened->restoreState (block.getData(), static_cast<int> (block.getSize())));
    EXPECT_EQ (shownBy (*reopened), (Shown { "Init", "", false }));
    EXPECT_EQ (allRaw (*reopened), allRaw (*session)) << "the sound is restored all the same";
    EXPECT_GE (lineUpdates, 1);
}

INSTANTIATE_TEST_SUITE_P (StatePresetLine, UnlistedNames,
    ::testing::Values (UnlistedCase { "ABankThatIsGone", "12 CROSS MOD", "Gone" },
        UnlistedCase { "APresetItsBankDoesNotHold", "No Such Preset", "Classic" },
        UnlistedCase { "ABanksPresetAsALooseOne", "12 CROSS MOD", "" },
        UnlistedCase { "ANameInAnotherLetterCase", "12 cross mod", "Classic" },
        UnlistedCase { "ABankInAnotherLetterCase", "12 CROSS MOD", "classic" },
        UnlistedCase { "ABankOutsideThePresetFolder", "12 CROSS MOD", ".." },
        UnlistedCase { "ABankGivenAsAPath", "12 CROSS MOD", "Classic/../Classic" },
        UnlistedCase { "ABankWhoseLegalFileNameIsAListedOne", "12 CROSS MOD", "Clas:sic" }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.what); });

// The names are written beside the tree, never into it: a preset saved after
// a restore does not carry them, and a refused block leaves them alone.
TEST_F (StatePresetLine, TheNamesStayOutOfTheTreeAndOutOfPresets)
{
    ASSERT_TRUE (session->presetManager.loadPresetFromBank ("Classic", "12 CROSS MOD"));
    ASSERT_TRUE (restore (*reopened, save (*session)));
    for (const char* attribute : { "presetName", "presetBank", "presetModified" })
    {
        EXPECT_FALSE (reopened->apvts.state.hasProperty (attribute)) << attribute;
        const auto document = reopened->presetManager.createPresetDocument();
        ASSERT_NE (document, nullptr);
        EXPECT_FALSE (document->hasAttribute (attribute)) << attribute;
    }

    const std::vector<std::uint8_t> refused { 'V', 'C', '2', '!', 3, 0, 0, 0, 'x', 'y', 'z', 0 };
    EXPECT_FALSE (restore (*reopened, refused));
    EXPECT_EQ (shownBy (*reopened), (Shown { "12 CROSS MOD", "Classic", false }));
}
} // namespace

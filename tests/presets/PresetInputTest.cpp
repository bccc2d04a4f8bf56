// Preset files that once hung, crashed, read other files or changed what a
// preset must not: each is refused and changes nothing, or is reduced.

#include "PresetTestSupport.h"

#include <ostream>
#include <string>
#include <vector>

namespace
{
using ptest::presetRoot;
using ptest::presetText;

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class PresetInput : public ptest::StoreInCleanFolders
{
protected:
    std::vector<float> allRaw()
    {
        std::vector<float> values;
        for (const auto& info : params::kParameters)
            values.push_back (store->raw (info.id.data()));
        return values;
    }
};

TEST_F (PresetInput, HostileFilesAreRefusedAndChangeNothing)
{
    const auto secret = presetRoot().getParentDirectory().getChildFile ("secret.txt");
    ptest::writeBytes (secret, "the user's private text");

    const struct
    {
        const char* name;
        std::string text;
    } cases[] {
        { "processing instruction then text (31 bytes)", "<PARAMETERS><?x?>t</PARAMETERS>" },
        { "100000 nested elements", "<PARAMETERS>" + repeat ("<a>", 100000) + repeat ("</a>", 100000) + "</PARAMETERS>" },
        { "recursive entity", "<!DOCTYPE PARAMETERS [<!ENTITY a \"x&a;\">]><PARAMETERS v=\"&a;\"/>" },
        // A preset never reads another file.
        { "external entity to a local file",
            "<!DOCTYPE PARAMETERS [<!ENTITY s SYSTEM \"" + secret.getFullPathName().toStdString()
                + "\">]><PARAMETERS uiScale=\"&s;\"><PARAM id=\"cutoff\" value=\"0.5\"/></PARAMETERS>" },
        { "external entity reading without end",
            "<!DOCTYPE PARAMETERS [<!ENTITY s SYSTEM \"/dev/zero\">]><PARAMETERS uiScale=\"&s;\"/>" },
        { "duplicated attribute", "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.5\" value=\"0.9\"/></PARAMETERS>" },
        { "invalid UTF-8", "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.5\"/><X\xff/></PARAMETERS>" },
    };

    store->apvts.state.setProperty ("uiScale", "1", nullptr);
    store->manager.isDirty = false;
    const auto before = allRaw();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (store->manager.applyPresetFile (write ("Bad.xml", c.text)));
        EXPECT_EQ (allRaw(), before);
        EXPECT_EQ (store->apvts.state.getProperty ("uiScale").toString(), "1");
        EXPECT_FALSE (store->manager.isDirty);
    }
}

// A preset never changes the global parameters, however often or under
// whatever tag it names them; duplicates of other parameters cannot carry NaN.
TEST_F (PresetInput, DuplicatesCannotChangeGlobalsOrCarryNaN)
{
    store->set ("volume", 0.7f);
    store->set ("eco", 1.0f);
    store->set ("cutoff", 0.3f);
    const std::string text = "<PARAMETERS>"
                             "<OTHER id=\"volume\" value=\"0.1\"/><PARAM id=\"volume\" value=\"0.1\"/>"
                             "<PARAM id=\"volume\" value=\"0.2\"/><param id=\"eco\" value=\"0\"/><PARAM id=\"eco\" value=\"0\"/>"
                             "<PARAM id=\"cutoff\" value=\"0.6\"/><PARAM id=\"cutoff\" value=\"nan\"/>"
                             "<PARAM id=\"glide\" value=\"nan\"/>"
                             "</PARAMETERS>";
    store->set ("glide", 0.25f);
    ASSERT_TRUE (store->manager.applyPresetFile (write ("Dup.xml", text)));
    EXPECT_FLOAT_EQ (store->raw ("volume"), 0.7f);
    EXPECT_FLOAT_EQ (store->raw ("eco"), 1.0f);
    EXPECT_FLOAT_EQ (store->raw ("cutoff"), 0.6f);
    EXPECT_FLOAT_EQ (store->raw ("glide"), 0.25f);

    int volumeChildren = 0;
    for (const auto& child : store->apvts.state)
        volumeChildren += child.getProperty ("id").toString() == "volume" ? 1 : 0;
    EXPECT_EQ (volumeChildren, 1);
}

// A lower-case root loads, and the state keeps the store's own type.
TEST_F (PresetInput, ALowerCaseRootKeepsTheStateType)
{
    ASSERT_TRUE (store->manager.applyPresetFile (write ("Low.xml", presetText ({ { "cutoff", "0.4" } }, {}, "parameters"))));
    EXPECT_FLOAT_EQ (store->raw ("cutoff"), 0.4f);
    EXPECT_EQ (store->apvts.state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (store->apvts.copyState().createXml()->getTagName(), "PARAMETERS");
}

// A damaged loose "11 BRASS" once hung every new instance; now the instance
// starts on the defaults, as with any starting preset that does not load.
TEST_F (PresetInput, ADamagedStartingPresetStartsOnTheDefaults)
{
    write ("11 BRASS.xml", "<PARAMETERS><?x?>t</PARAMETERS>");
    auto processor = prig::makeStartingProcessor();
    EXPECT_EQ (processor->presetManager.currentPresetName, "Init");
    for (const auto& info : params::kParameters)
        EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue (info.id.data())->load(), info.defaultValue) << info.id;
}
} // namespace

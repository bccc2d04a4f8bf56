// The parameter list a host sees, value texts both ways, and host value events.

#include "ClapTestHost.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace
{
using namespace ctest;

// Switches and choices face the host as whole numbers 0 .. entries - 1.
bool isStepped (const params::ParameterInfo& p) { return p.kind != params::Kind::floatParam; }
double hostMaximum (const params::ParameterInfo& p)
{
    if (p.kind == params::Kind::choiceParam)
        return p.choices.size - 1;
    return 1.0;
}

// The default the host must see for a table entry: the index or switch state,
// or the float's normalised default.
double hostDefault (const params::ParameterInfo& p)
{
    if (isStepped (p))
        return p.defaultValue;
    const double proportion = (p.defaultValue - p.start) / static_cast<double> (p.end - p.start);
    return p.skew == 1.0f ? proportion : std::pow (proportion, static_cast<double> (p.skew));
}

class Params : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE (plugin->params, nullptr);
    }

    clap_id id (std::string_view paramId) const { return hashOf (paramId); }
    double value (std::string_view paramId) const { return plugin->value (id (paramId)).value_or (-1.0); }
};

// Host order, identity, names, range and defaults, entry by entry.
TEST_F (Params, ListMatchesTheParameterTable)
{
    const auto infos = plugin->paramInfos();
    ASSERT_EQ (infos.size(), 94u);
    ASSERT_EQ (plugin->params->count (plugin->raw()), 94u);

    std::set<clap_id> ids;
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        const auto& entry = params::kParameters[i];
        const auto& info = infos[i];
        SCOPED_TRACE (std::string (entry.id));
        EXPECT_EQ (info.id, hashOf (entry.id));
        EXPECT_EQ (std::string (info.name), std::string (entry.name));
        EXPECT_STREQ (info.module, "");
        uint32_t flags = CLAP_PARAM_IS_AUTOMATABLE;
        if (isStepped (entry))
            flags |= CLAP_PARAM_IS_STEPPED;
        if (entry.kind == params::Kind::choiceParam)
            flags |= CLAP_PARAM_IS_ENUM;
        EXPECT_EQ (info.flags, flags);
        EXPECT_NE (info.cookie, nullptr);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, hostMaximum (entry));
        EXPECT_NEAR (info.default_value, hostDefault (entry), 1e-6);
        const double current = plugin->value (info.id).value_or (-1.0);
        EXPECT_TRUE (current >= info.min_value && current <= info.max_value) << current;
        if (isStepped (entry))
        {
            EXPECT_EQ (current, std::trunc (current));
        }
        ids.insert (info.id);
    }
    EXPECT_EQ (ids.size(), 94u) << "two parameters share an id";

    // A host that sets every default through a flush reads them all back.
    plugin->applyDefaults();
    for (const auto& info : infos)
        EXPECT_NEAR (plugin->value (info.id).value_or (-1.0), info.default_value, 1e-6) << info.name;

    clap_param_info_t info {};
    EXPECT_FALSE (plugin->params->get_info (plugin->raw(), 94, &info));
}

// The hash is the host's only key: check it on IDs whose values are easy to
// work out by hand, including one that wraps past 32 bits.
TEST_F (Params, IdsAreTheHashOfTheParameterId)
{
    EXPECT_EQ (hashOf ("rq"), 114u * 31u + 113u);
    EXPECT_EQ (hashOf ("eco"), (101u * 31u + 99u) * 31u + 111u);
    for (const auto& [paramId, expected] : { std::pair<const char*, uint32_t> { "rq", 3647u }, { "eco", 100241u },
             { "cutoff", 2945903597u }, { "resqHighA", 2327332238u } })
    {
        EXPECT_EQ (hashOf (paramId), expected) << paramId;
        EXPECT_TRUE (plugin->value (expected).has_value()) << paramId;
    }
    EXPECT_FALSE (plugin->value (0).has_value());
    EXPECT_FALSE (plugin->value (CLAP_INVALID_ID).has_value());
}

struct TextCase
{
    const char* paramId;
    double value;
    const char* text;
};

// Each parameter's own converters, as the editor shows them.
const TextCase kTexts[] {
    { "cutoff", 0.55, "55.00" },
    { "cutoff", 0.0, "0.00" },
    { "oscAFreq", 0.75, "+12.00" },
    { "oscAFreq", 0.0, "-24.00" },
    { "oscBFine", 0.5, "+0.00" },
    { "oscASaw", 1.0, "On" },
    { "oscASaw", 0.0, "Off" },
    { "syncMode", 0.0, "Sync Wide" },
    { "syncMode", 1.0, "Sync" },
    { "syncMode", 2.0, "Off" },
    { "arpClockDiv", 11.0, "1/16" },
    { "arpClockDiv", 0.0, "1 BAR" },
    { "arpOctaves", 0.0, "3" },
    { "mmToFilter", 3.0, "Both" },
    { "ensRate", 0.5, "0.65 Hz" },
    { "ensDepth", 0.5, "1.20 ms" },
    { "lfoFreq", 1.0, "28.14 Hz" },
    { "revDecay", 0.5, "50.0" },
    { "procTrans", 0.5, "0.0" },
    { "distType", 1.0, "Vintage" },
};

TEST_F (Params, ValueToText)
{
    for (const auto& c : kTexts)
        EXPECT_EQ (plugin->valueText (id (c.paramId), c.value).value_or ("?"), c.text) << c.paramId << " " << c.value;
    EXPECT_FALSE (plugin->valueText (0, 0.5).has_value());
}

TEST_F (Params, TextToValue)
{
    for (const auto& c : kTexts)
    {
        const auto v = plugin->textValue (id (c.paramId), c.text);
        ASSERT_TRUE (v.has_value()) << c.paramId;
        // Texts keep two decimals at most, so the way back lands within a step.
        EXPECT_NEAR (*v, c.value, 0.006) << c.paramId << " \"" << c.text << "\"";
    }
    // Partial texts as a user types them into a host's field.
    EXPECT_NEAR (plugin->textValue (id ("cutoff"), "55").value_or (-1.0), 0.55, 1e-6);
    EXPECT_NEAR (plugin->textValue (id ("oscAFreq"), "+12").value_or (-1.0), 0.75, 1e-6);
    EXPECT_NEAR (plugin->textValue (id ("oscAFreq"), "-24").value_or (-1.0), 0.0, 1e-6);
    EXPECT_EQ (plugin->textValue (id ("arpClockDiv"), "1/4").value_or (-1.0), 5.0);
    // A switch reads words and numbers, as the framework's switches do.
    EXPECT_EQ (plugin->textValue (id ("oscASaw"), "yes").value_or (-1.0), 1.0);
    EXPECT_EQ (plugin->textValue (id ("oscASaw"), "0").value_or (-1.0), 0.0);
    EXPECT_FALSE (plugin->textValue (0, "1").has_value());
}

// For every parameter and a spread of values, text -> value -> text is stable.
TEST_F (Params, TextRoundTripIsStableForEveryParameter)
{
    for (const auto& info : plugin->paramInfos())
        for (const double share : { 0.0, 0.13, 0.5, 0.77, 1.0, -1.0 })
        {
            const double v = share < 0.0 ? info.default_value : info.max_value * share;
            const auto text = plugin->valueText (info.id, v);
            ASSERT_TRUE (text.has_value());
            const auto back = plugin->textValue (info.id, *text);
            ASSERT_TRUE (back.has_value());
            EXPECT_EQ (plugin->valueText (info.id, *back).value_or ("?"), *text) << info.name << " at " << v;
        }
}

TEST_F (Params, TextFitsTheHostBuffer)
{
    char text[4];
    std::memset (text, 'x', sizeof (text));
    ASSERT_TRUE (plugin->params->value_to_text (plugin->raw(), id ("syncMode"), 0.0, text, sizeof (text)));
    EXPECT_EQ (std::strlen (text), 3u);
    EXPECT_FALSE (plugin->params->value_to_text (plugin->raw(), id ("syncMode"), 0.0, text, 0));
}

// A flush while inactive applies host values; nothing comes back, since the
// change is the host's own.
TEST_F (Params, FlushAppliesHostValuesWithoutEcho)
{
    chost::InputEvents in;
    in.paramValue (0, id ("cutoff"), 0.25);
    in.paramValue (0, id ("eco"), 0.0);
    in.paramValue (0, id ("resonance"), 1.7);                                  // clamped
    in.paramValue (0, id ("glide"), std::numeric_limits<double>::quiet_NaN()); // ignored
    in.paramValue (0, 12345, 0.5);                                             // unknown: ignored
    chost::OutputEvents out;
    plugin->flush (in, out);

    EXPECT_NEAR (value ("cutoff"), 0.25, 1e-6);
    EXPECT_EQ (value ("eco"), 0.0);
    EXPECT_EQ (value ("resonance"), 1.0);
    EXPECT_EQ (value ("glide"), 0.0);
    EXPECT_TRUE (out.events.empty());
    plugin->pump (20);
    EXPECT_EQ (plugin->flushRequests, 0);
    EXPECT_TRUE (plugin->flushed.events.empty());
}

// The cookie is only a shortcut: a cookie that belongs to another parameter
// must not redirect the change.
TEST_F (Params, IdWinsOverAMismatchedCookie)
{
    const auto infos = plugin->paramInfos();
    const auto& cutoff = infos[static_cast<std::size_t> (params::indexOf ("cutoff"))];
    const auto& resonance = infos[static_cast<std::size_t> (params::indexOf ("resonance"))];

    chost::InputEvents in;
    in.paramValue (0, cutoff.id, 0.3, cutoff.cookie);
    in.paramValue (0, resonance.id, 0.8, cutoff.cookie);
    chost::OutputEvents out;
    plugin->flush (in, out);
    EXPECT_NEAR (value ("cutoff"), 0.3, 1e-6);
    EXPECT_NEAR (value ("resonance"), 0.8, 1e-6);
}

// Values arrive in process too, take effect for that block and are not echoed.
TEST_F (Params, ProcessAppliesHostValuesWithoutEcho)
{
    settle (*plugin);
    chost::OutputEvents out;
    chost::RenderOptions options;
    options.output = &out;
    options.beforeBlock = [this] (int64_t start, chost::InputEvents& in) {
        if (start == kBlock)
            in.paramValue (100, id ("filtEnvAmt"), 0.9);
    };
    chost::render (*plugin, 3 * kBlock, noteAt (0), options);
    EXPECT_NEAR (value ("filtEnvAmt"), 0.9, 1e-6);
    EXPECT_EQ (out.count (CLAP_EVENT_PARAM_VALUE), 0u);
    plugin->pump (30);
    EXPECT_EQ (plugin->flushRequests, 0);
}
//==============================================================================
// Typed text that names no value is refused, whatever the parameter.

struct RefusedText
{
    const char* what;
    std::string text;
};

// Not well-formed UTF-8: cut short, stray bytes, overlong forms, surrogates.
const RefusedText kMalformed[] {
    { "lead byte alone", "\xc3" },
    { "cut after a word", "On\xc3" },
    { "bytes that never start a sequence", "\xff\xfe\xfd" },
    { "stray continuation", "5\x80" },
    { "overlong slash", "\xc0\xaf" },
    { "overlong three bytes", "\xe0\x80\xaf" },
    { "surrogate", "\xed\xa0\x80" },
    { "above U+10FFFF", "\xf4\x90\x80\x80" },
    { "three-byte sequence cut short", "50\xe2\x82" },
};

// Text that is well formed but bounded: a host field never holds this much.
const RefusedText kTooLong { "2 KB of digits", std::string (2048, '5') };

TEST_F (Params, MalformedTextIsRefusedForEveryParameter)
{
    for (const auto& info : plugin->paramInfos())
    {
        for (const auto& c : kMalformed)
            EXPECT_FALSE (plugin->textValue (info.id, c.text).has_value()) << info.name << ": " << c.what;
        EXPECT_FALSE (plugin->textValue (info.id, kTooLong.text).has_value()) << info.name;
    }
    // Well-formed text beyond ASCII is read as usual.
    EXPECT_EQ (plugin->textValue (id ("cutoff"), "50 \xe2\x80\x93 \xf0\x9f\x8e\xb9").value_or (-1.0), 0.5);
}

// A number that is not finite never becomes a value, for any float parameter;
// a finite one beyond the range is clamped into it.
TEST_F (Params, NonFiniteNumbersAreRefused)
{
    const auto infos = plugin->paramInfos();
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        if (params::kParameters[i].kind != params::Kind::floatParam)
            continue;
        // 1e400 is beyond every floating-point type's range: it reads as infinity.
        for (const char* text : { "nan", "NaN", "-nan", "inf", "-inf", "Inf Hz", "+INF", " nan", "1e400" })
            EXPECT_FALSE (plugin->textValue (infos[i].id, text).has_value()) << infos[i].name << " \"" << text << "\"";
        for (const char* text : { "1e30", "-1e30", "1e39", "-99999" })
        {
            const auto v = plugin->textValue (infos[i].id, text);
            ASSERT_TRUE (v.has_value()) << infos[i].name << " \"" << text << "\"";
            EXPECT_TRUE (*v >= 0.0 && *v <= 1.0) << infos[i].name << " \"" << text << "\" gave " << *v;
        }
    }
    EXPECT_EQ (plugin->textValue (id ("revMix"), "150").value_or (-1.0), 1.0);
    EXPECT_EQ (plugin->textValue (id ("revMix"), "-3").value_or (-1.0), 0.0);
}

// A choice takes exactly one of its entries' texts; anything else is refused
// rather than selecting the first entry.
TEST_F (Params, ChoiceTakesOnlyItsEntries)
{
    const std::pair<const char*, const char*> refused[] {
        { "syncMode", "off" },
        { "syncMode", "sync" },
        { "syncMode", "Sync " },
        { "syncMode", " Sync" },
        { "syncMode", "" },
        { "syncMode", "2" },
        { "arpClockDiv", "1/16T" },
        { "arpClockDiv", "1/16 t" },
        { "arpClockDiv", "11" },
        { "arpOctaves", "4" },
        { "distType", "hard clip" },
        { "mmToFilter", "Off Both" },
    };
    for (const auto& [paramId, text] : refused)
        EXPECT_FALSE (plugin->textValue (id (paramId), text).has_value()) << paramId << " \"" << text << "\"";

    // Every entry of every choice still selects itself.
    for (const auto& entry : params::kParameters)
        for (int k = 0; k < entry.choices.size; ++k)
            EXPECT_EQ (plugin->textValue (hashOf (entry.id), entry.choices[k]).value_or (-1.0), k) << entry.id;
}

// A host that sends a value between the steps of a switch or a choice reads back
// the step it stands for, before and after a reload of the state.
TEST_F (Params, SteppedValuesReadBackAsTheirStep)
{
    struct Sent
    {
        const char* paramId;
        double sent;
        double readBack;
    };
    const Sent cases[] {
        { "oscASaw", 0.3, 0.0 },
        { "oscAPulse", 0.99, 0.0 },
        { "oscBTri", 1.0, 1.0 },
        { "arpOn", 1.7, 1.0 },
        { "syncMode", 1.4, 1.0 },
        { "syncMode", 7.0, 2.0 },
        { "arpClockDiv", 13.9, 13.0 },
        { "distType", -2.0, 0.0 },
        { "analogMode", 2.0 - 1e-9, 2.0 },
    };
    chost::InputEvents in;
    for (const auto& c : cases)
    {
        in.clear();
        in.paramValue (0, id (c.paramId), c.sent);
        chost::OutputEvents out;
        plugin->flush (in, out);
        EXPECT_EQ (value (c.paramId), c.readBack) << c.paramId << " sent " << c.sent;
    }

    const auto saved = plugin->saveState();
    ASSERT_TRUE (saved.has_value());
    const auto fresh = createPlugin (*module);
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (fresh->loadState (*saved));
    for (const auto& entry : params::kParameters)
        EXPECT_EQ (fresh->value (hashOf (entry.id)), plugin->value (hashOf (entry.id))) << entry.id;
}
} // namespace

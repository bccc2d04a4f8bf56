// What the host's main-thread callback carries: the values rescan that follows
// the starting preset, and, in a host that runs no timers for the plug-in (no
// timer and no descriptor support, or support that refuses every
// registration), the relay's MIDI-driven values.

#include "ClapTestHost.h"
#include "ParameterTable.h"
#include "PresetFolder.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace ctest;

// A bound, not a timing: waits end as soon as the answer comes.
constexpr int kWaitMs = 30000;
const clap_id kModWheel = hashOf ("modWheel");
const clap_id kPressure = hashOf ("aftertouch");

chost::HostOptions withoutTimers()
{
    chost::HostOptions options;
    options.timerSupport = false;
    options.fdSupport = false;
    return options;
}

// Timer and descriptor support offered, every registration refused: nothing
// drives the framework's loop either.
chost::HostOptions refusingRegistrations()
{
    chost::HostOptions options;
    options.refuseRegistrations = true;
    return options;
}

//==============================================================================
struct HostCase
{
    const char* name;
    bool timers;
};

void PrintTo (const HostCase& c, std::ostream* os) { *os << c.name; }

class StartingPreset : public ModuleTest, public ::testing::WithParamInterface<HostCase>
{
};

// The host's value of a raw value from a preset file, for a table entry: the
// index or switch state, or the float's normalised position.
double expectedRaw (const params::ParameterInfo& info, const juce::XmlElement* child)
{
    if (child == nullptr || ! child->hasAttribute ("value"))
        return info.defaultValue;
    return child->getDoubleAttribute ("value");
}

// The raw value of a host value: a stepped one is its step number already; a
// continuous one goes through the framework's range made from the table's
// start, end, step and skew, the range the plug-in's parameter objects are
// built with (the table holds no conversion of its own).
double rawOfHostValue (const params::ParameterInfo& info, double hostValue)
{
    if (info.kind != params::Kind::floatParam)
        return hostValue;
    const juce::NormalisableRange<float> range (info.start, info.end, info.step, info.skew);
    return range.convertFrom0to1 (static_cast<float> (hostValue));
}

// A new instance plays "11 BRASS", loaded while it was constructed. A host
// that took every value at insertion learns of them through one values rescan,
// asked for from the first main-thread callback, never inside init().
TEST_P (StartingPreset, OneValuesRescanAfterCreationShowsItsValues)
{
    const auto plugin = createPlugin (*module, GetParam().timers ? chost::HostOptions {} : withoutTimers());
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->rescans.empty()) << "asked inside init()";
    EXPECT_GE (plugin->callbackRequests, 1);

    plugin->pump (0);
    EXPECT_EQ (plugin->rescans, std::vector<uint32_t> { CLAP_PARAM_RESCAN_VALUES });
    plugin->pump (0);
    EXPECT_EQ (plugin->rescans.size(), 1u) << "asked again";

    // What the host reads now is the preset's sound (read from its file here),
    // with the instance's own parameters at their defaults.
    const auto file = presetFolder().getChildFile ("Classic/11 BRASS.xml");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto preset = juce::parseXML (file);
    ASSERT_NE (preset, nullptr);
    ASSERT_EQ (preset->getIntAttribute ("vxEnvLaw"), 0) << "loaded under another envelope law";
    int differFromDefault = 0;
    for (const auto& info : params::kParameters)
    {
        const auto* child = info.global ? nullptr : preset->getChildByAttribute ("id", juce::String (info.id.data()));
        const double expected = expectedRaw (info, child);
        const auto hostValue = plugin->value (hashOf (info.id));
        ASSERT_TRUE (hostValue.has_value()) << info.id;
        const double raw = rawOfHostValue (info, *hostValue);
        // A value off the parameter's step sounds as the nearest step.
        const double tolerance = info.step > 0.0f ? 0.5 * info.step + 1e-4 : 1e-4 * (info.end - info.start);
        EXPECT_NEAR (raw, expected, tolerance) << info.id;
        if (std::abs (expected - info.defaultValue) > tolerance)
            ++differFromDefault;
    }
    EXPECT_GT (differFromDefault, 10) << "the preset is too close to the defaults to show anything";
}

INSTANTIATE_TEST_SUITE_P (Clap, StartingPreset,
    ::testing::Values (HostCase { "WithTimers", true }, HostCase { "WithoutTimers", false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
struct RelayCase
{
    const char* name;
    bool keepProcessing;
    bool offersTimers; // offered, but every registration is refused
};

void PrintTo (const RelayCase& c, std::ostream* os) { *os << c.name; }

class RelayWithoutTimers : public ModuleTest, public ::testing::WithParamInterface<RelayCase>
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        plugin = createPlugin (*module, GetParam().offersTimers ? refusingRegistrations() : withoutTimers());
        ASSERT_NE (plugin, nullptr);
        plugin->pump (0);
        // Nothing to drive the framework's loop with.
        ASSERT_TRUE (plugin->timers.empty());
        ASSERT_TRUE (plugin->fds.empty());
        ASSERT_EQ (plugin->refusedRegistrations > 0, GetParam().offersTimers);
        settle (*plugin);
    }

    std::unique_ptr<chost::Plugin> plugin;
};

// The mod wheel and channel pressure reach the host as value events within
// 50 ms of main-loop time, through process while processing, else through the
// flush the plug-in asks for.
TEST_P (RelayWithoutTimers, WheelAndPressureReachTheHostWithinFiftyMilliseconds)
{
    const bool keepProcessing = GetParam().keepProcessing;
    const int requestsBefore = plugin->callbackRequests;
    chost::InputEvents in;
    in.midi (10, 0xb0, 1, 127);
    in.midi (20, 0xd0, 64, 0);
    chost::OutputEvents out;
    processBlock (*plugin, in, out);
    EXPECT_EQ (plugin->callbackRequests, requestsBefore + 1);
    if (! keepProcessing)
        plugin->stopProcessing();

    const auto& received = keepProcessing ? out : plugin->flushed;
    constexpr int kPassMs = 5;
    int mainLoopMs = 0;
    while (mainLoopMs < 50 && (valuesOf (received, kModWheel).empty() || valuesOf (received, kPressure).empty()))
    {
        plugin->pump (kPassMs);
        mainLoopMs += kPassMs;
        if (keepProcessing)
            processBlock (*plugin, {}, out);
    }
    EXPECT_EQ (valuesOf (received, kModWheel), std::vector<double> { 1.0 }) << "after " << mainLoopMs << " ms";
    ASSERT_EQ (valuesOf (received, kPressure).size(), 1u) << "after " << mainLoopMs << " ms";
    EXPECT_FLOAT_EQ (static_cast<float> (valuesOf (received, kPressure)[0]), 64.0f / 127.0f);
    EXPECT_EQ (plugin->value (kModWheel).value_or (-1.0), 1.0);
    // Plain value changes, without gestures.
    EXPECT_EQ (received.count (CLAP_EVENT_PARAM_GESTURE_BEGIN) + received.count (CLAP_EVENT_PARAM_GESTURE_END), 0u);
}

INSTANTIATE_TEST_SUITE_P (Clap, RelayWithoutTimers,
    ::testing::Values (RelayCase { "WhileProcessing", true, false }, RelayCase { "ThenFlush", false, false },
        RelayCase { "RegistrationsRefusedWhileProcessing", true, true },
        RelayCase { "RegistrationsRefusedThenFlush", false, true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

class RelayCallbacks : public ModuleTest
{
};

// The audio thread asks for the callback once per batch of values waiting to
// be relayed, and never for blocks that leave nothing to relay; a host whose
// timers run is never asked, its timers carry the relay.
TEST_F (RelayCallbacks, AskedOncePerBatchAndOnlyWithoutTimers)
{
    const struct
    {
        const char* name;
        chost::HostOptions options;
        bool timers; // the host runs the plug-in's timers
    } hosts[] {
        { "without timers", withoutTimers(), false },
        { "with timers", {}, true },
        { "refusing registrations", refusingRegistrations(), false },
    };
    for (const auto& [name, options, timers] : hosts)
    {
        SCOPED_TRACE (name);
        const auto plugin = createPlugin (*module, options);
        ASSERT_NE (plugin, nullptr);
        plugin->pump (0);
        settle (*plugin);
        const int before = plugin->callbackRequests;

        chost::OutputEvents out;
        for (int b = 0; b < 3; ++b)
        {
            chost::InputEvents notes;
            notes.midi (0, 0x90, 60, 100);
            notes.midi (300, 0x80, 60, 0);
            notes.midi (400, 0xe0, 0, 80);
            processBlock (*plugin, notes, out);
        }
        EXPECT_EQ (plugin->callbackRequests, before) << "asked with nothing to relay";

        // Five blocks of controller values before the host gets round to its
        // main thread: one request; the last value is the one applied.
        for (int b = 0; b < 5; ++b)
        {
            chost::InputEvents wheel;
            wheel.midi (static_cast<uint32_t> (b * 10), 0xb0, 1, static_cast<uint8_t> (20 + b));
            processBlock (*plugin, wheel, out);
        }
        EXPECT_EQ (plugin->callbackRequests, before + (timers ? 0 : 1));
        if (timers)
            continue;

        plugin->pump (0);
        processBlock (*plugin, {}, out);
        EXPECT_EQ (valuesOf (out, kModWheel), std::vector<double> { static_cast<double> (24.0f / 127.0f) });
        // The batch was delivered: blocks with nothing new to relay ask for nothing.
        processBlock (*plugin, {}, out);
        EXPECT_EQ (plugin->callbackRequests, before + 1) << "asked again after the delivery";

        // The next value starts a new batch.
        chost::InputEvents wheel;
        wheel.midi (0, 0xb0, 1, 90);
        processBlock (*plugin, wheel, out);
        EXPECT_EQ (plugin->callbackRequests, before + 2);
    }
}

// The rescan that follows the starting preset is asked for once: the
// callbacks that later carry the relay's values ask for none.
TEST_F (RelayCallbacks, LaterCallbacksAskForNoFurtherRescan)
{
    for (const auto& [name, options] : { std::pair { "without timers", withoutTimers() },
             std::pair { "refusing registrations", refusingRegistrations() } })
    {
        SCOPED_TRACE (name);
        const auto plugin = createPlugin (*module, options);
        ASSERT_NE (plugin, nullptr);
        plugin->pump (0);
        ASSERT_EQ (plugin->rescans, std::vector<uint32_t> { CLAP_PARAM_RESCAN_VALUES });
        settle (*plugin);

        constexpr int kCallbacks = 3;
        chost::OutputEvents out;
        for (int i = 0; i < kCallbacks; ++i)
        {
            const int requestsBefore = plugin->callbackRequests;
            chost::InputEvents wheel;
            wheel.midi (0, 0xb0, 1, static_cast<uint8_t> (30 + i));
            processBlock (*plugin, wheel, out);
            ASSERT_EQ (plugin->callbackRequests, requestsBefore + 1) << "callback " << i;
            plugin->pump (0);
            // The callback ran: the value it applied reaches the next block.
            processBlock (*plugin, {}, out);
            ASSERT_EQ (valuesOf (out, kModWheel).size(), static_cast<std::size_t> (i + 1)) << "callback " << i;
        }
        EXPECT_EQ (plugin->rescans, std::vector<uint32_t> { CLAP_PARAM_RESCAN_VALUES });
    }
}

//==============================================================================
class PluginChanges : public ModuleTest
{
};

// A controller learned for a stepped parameter moves it through the relay: the
// host receives the step as a whole number, the one get_value reports, whatever
// controller value landed between two steps.
TEST_F (PluginChanges, ReachTheHostAsWholeStepNumbers)
{
    const LearnFile learned ("21,arpClockDiv\n22,syncMode\n");
    ASSERT_TRUE (learned.written);
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    plugin->pump (0);
    settle (*plugin);

    const clap_id clock = hashOf ("arpClockDiv");
    const clap_id sync = hashOf ("syncMode");
    std::vector<double> clockValues;
    for (const uint8_t value : { 0, 1, 9, 50, 64, 77, 100, 126, 127 })
    {
        chost::InputEvents in;
        in.midi (5, 0xb0, 21, value);
        in.midi (6, 0xb0, 22, value);
        chost::OutputEvents out;
        processBlock (*plugin, in, out);
        plugin->pumpUntil (
            [&] {
                processBlock (*plugin, {}, out);
                return ! valuesOf (out, clock).empty() && ! valuesOf (out, sync).empty();
            },
            kWaitMs);

        for (const clap_id id : { clock, sync })
        {
            const auto values = valuesOf (out, id);
            ASSERT_EQ (values.size(), 1u) << "controller value " << int (value);
            EXPECT_EQ (values[0], std::trunc (values[0])) << "controller value " << int (value);
            EXPECT_EQ (values[0], plugin->value (id).value_or (-1.0)) << "controller value " << int (value);
        }
        clockValues.push_back (valuesOf (out, clock)[0]);
    }
    // From the first division to the last.
    const auto* clockInfo = params::find ("arpClockDiv");
    ASSERT_NE (clockInfo, nullptr);
    EXPECT_EQ (clockValues.front(), 0.0);
    EXPECT_EQ (clockValues.back(), static_cast<double> (clockInfo->choices.size - 1));
    EXPECT_TRUE (std::is_sorted (clockValues.begin(), clockValues.end()));
}
} // namespace

// The framework's message loop inside a host: timers and posted calls run on
// the host's main thread through its descriptor or timer support, shared by
// every instance, and the module unloads and loads again cleanly.

#include "ClapTestHost.h"

#include <dlfcn.h>

#include <cmath>
#include <ostream>
#include <string>

namespace
{
using namespace ctest;

// A bound, not a timing: waits end as soon as the answer comes, and a
// loaded machine (sanitizers, parallel suites) may take seconds to serve them.
constexpr int kWaitMs = 30000;
const clap_id kModWheel = hashOf ("modWheel");

// Sends controller 1 in one block, then serves the main thread until the relay's
// change comes back to the host as a value event, through process when still
// processing, else through the flush the plug-in asks for. Returns the values
// that came back for the mod wheel.
std::vector<double> relayModWheel (chost::Plugin& plugin, uint8_t controllerValue, bool keepProcessing)
{
    chost::OutputEvents out;
    chost::RenderOptions options;
    options.output = &out;
    chost::render (plugin, kBlock, { { 10, { 0xb0, 1, controllerValue } } }, options);
    if (! keepProcessing)
        plugin.stopProcessing();

    plugin.pumpUntil (
        [&] {
            if (keepProcessing)
            {
                processBlock (plugin, {}, out);
                return ! valuesOf (out, kModWheel).empty();
            }
            return ! valuesOf (plugin.flushed, kModWheel).empty();
        },
        kWaitMs);

    // The relay sets the value without a gesture.
    EXPECT_EQ (out.count (CLAP_EVENT_PARAM_GESTURE_BEGIN) + plugin.flushed.count (CLAP_EVENT_PARAM_GESTURE_BEGIN), 0u);
    EXPECT_EQ (out.count (CLAP_EVENT_PARAM_GESTURE_END) + plugin.flushed.count (CLAP_EVENT_PARAM_GESTURE_END), 0u);
    return valuesOf (keepProcessing ? out : plugin.flushed, kModWheel);
}

struct LoopCase
{
    const char* name;
    bool fdSupport;
    bool keepProcessing;
};

void PrintTo (const LoopCase& c, std::ostream* os)
{
    *os << c.name << (c.fdSupport ? " (descriptors, " : " (timer, ") << (c.keepProcessing ? "processing)" : "stopped)");
}

class Relay : public ModuleTest, public ::testing::WithParamInterface<LoopCase>
{
};

// Controller 1 moves "modWheel" through the relay, whose timer runs on the
// host's main thread; the host hears of it as a parameter value event.
TEST_P (Relay, ControllerOneComesBackAsParameterValue)
{
    const auto [name, fdSupport, keepProcessing] = GetParam();
    chost::HostOptions options;
    options.fdSupport = fdSupport;
    const auto plugin = createPlugin (*module, options);
    ASSERT_NE (plugin, nullptr);

    // Nothing is registered inside init(): a strict host refuses that. The
    // plug-in asks for a main-thread callback and registers from there.
    EXPECT_EQ (plugin->earlyRegistrations, 0);
    EXPECT_TRUE (plugin->fds.empty());
    EXPECT_TRUE (plugin->timers.empty());
    EXPECT_GE (plugin->callbackRequests, 1);
    plugin->pump (0);

    // The loop asks for descriptors when it can have them, a timer otherwise.
    if (fdSupport)
    {
        EXPECT_FALSE (plugin->fds.empty());
        EXPECT_TRUE (plugin->timers.empty());
    }
    else
    {
        EXPECT_TRUE (plugin->fds.empty());
        EXPECT_EQ (plugin->timers.size(), 1u);
    }

    settle (*plugin);
    const auto values = relayModWheel (*plugin, 64, keepProcessing);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_FLOAT_EQ (static_cast<float> (values[0]), 64.0f / 127.0f);
    EXPECT_NEAR (plugin->value (kModWheel).value_or (-1.0), 64.0 / 127.0, 1e-6);
    // A flush is asked for only when no processing call would come to drain the queue.
    if (keepProcessing)
    {
        EXPECT_EQ (plugin->flushRequests, 0);
    }
    else
    {
        EXPECT_GE (plugin->flushRequests, 1);
    }
    EXPECT_GT (fdSupport ? plugin->fdCalls : plugin->timerCalls, 0);
}

INSTANTIATE_TEST_SUITE_P (Clap, Relay,
    ::testing::Values (LoopCase { "DescriptorsWhileProcessing", true, true },
        LoopCase { "DescriptorsThenFlush", true, false },
        LoopCase { "TimerWhileProcessing", false, true },
        LoopCase { "TimerThenFlush", false, false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// The relay's change reaches the plug-in's queue while the host still processes,
// then the host stops processing: no block will drain the queue, so the change
// must come through a flush the plug-in asks for.
class RelayQueue : public PluginTest
{
};

TEST_F (RelayQueue, AChangeQueuedWhileProcessingIsFlushedWhenProcessingStops)
{
    plugin->pump (0);
    settle (*plugin);

    chost::OutputEvents out;
    chost::RenderOptions options;
    options.output = &out;
    chost::render (*plugin, kBlock, { { 10, { 0xb0, 1, 64 } } }, options);
    // Serve the main thread, still processing but without blocks, until the
    // relay has set the value; it now waits in the queue.
    ASSERT_TRUE (plugin->pumpUntil ([&] { return std::abs (plugin->value (kModWheel).value_or (-1.0) - 64.0 / 127.0) < 1e-6; },
        kWaitMs));
    const int requestsBefore = plugin->flushRequests;
    plugin->stopProcessing();

    ASSERT_TRUE (plugin->pumpUntil ([&] { return ! valuesOf (plugin->flushed, kModWheel).empty(); }, kWaitMs));
    EXPECT_GT (plugin->flushRequests, requestsBefore);
}

// Two instances at once: they render what one instance alone renders, each
// one's relay answers its own host, and when the instance that drives the loop
// goes, the other takes over.
class Instances : public ModuleTest
{
};

TEST_F (Instances, TwoAtOnceShareTheLoop)
{
    const auto phrase = chost::demoPhrase (1.0, kRate);

    std::vector<std::vector<float>> alone;
    {
        const auto single = createPlugin (*module);
        ASSERT_NE (single, nullptr);
        settle (*single);
        alone = chost::render (*single, static_cast<int64_t> (kRate), phrase);
    }

    auto first = createPlugin (*module);
    const auto second = createPlugin (*module);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->pump (0);
    second->pump (0);
    EXPECT_FALSE (first->fds.empty()) << "the first instance drives the loop";
    EXPECT_TRUE (second->fds.empty()) << "the descriptors are watched once";
    EXPECT_EQ (first->earlyRegistrations + second->earlyRegistrations, 0);
    settle (*first);
    settle (*second);

    // Interleaved block by block, as a host runs two tracks.
    std::vector<std::vector<float>> a (2, std::vector<float> (static_cast<std::size_t> (kRate)));
    auto b = a;
    std::vector<float> l (kBlock), r (kBlock);
    float* channels[] { l.data(), r.data() };
    std::size_t next = 0;
    for (int64_t start = 0; start < static_cast<int64_t> (kRate); start += kBlock)
    {
        const auto n = static_cast<uint32_t> (std::min<int64_t> (kBlock, static_cast<int64_t> (kRate) - start));
        chost::InputEvents in;
        while (next < phrase.size() && phrase[next].frame < start + n)
        {
            const auto& e = phrase[next++];
            in.midi (static_cast<uint32_t> (e.frame - start), e.bytes[0], e.bytes[1], e.bytes[2]);
        }
        chost::OutputEvents ignored;
        for (auto* target : { &a, &b })
        {
            auto& plugin = target == &a ? *first : *second;
            plugin.process (n, in, ignored, channels, 2);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (channels[ch], n, (*target)[static_cast<std::size_t> (ch)].begin() + start);
        }
        first->pump (0);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (firstDifference (a[static_cast<std::size_t> (ch)], alone[static_cast<std::size_t> (ch)]), -1);
        EXPECT_EQ (firstDifference (b[static_cast<std::size_t> (ch)], alone[static_cast<std::size_t> (ch)]), -1);
    }

    // Both relays run on the loop the first instance's host drives.
    chost::render (*second, kBlock, { { 0, { 0xb0, 1, 100 } } });
    second->stopProcessing();
    EXPECT_EQ (relayModWheel (*first, 20, true), std::vector<double> { static_cast<double> (20.0f / 127.0f) });
    EXPECT_TRUE (first->pumpUntil ([&] { return second->flushRequests > 0; }, kWaitMs));
    second->pump (0);
    ASSERT_EQ (second->flushed.paramValues().size(), 1u);
    EXPECT_FLOAT_EQ (static_cast<float> (second->flushed.paramValues()[0].value), 100.0f / 127.0f);

    // The driver goes; the other instance's host now watches the descriptors.
    first.reset();
    EXPECT_FALSE (second->fds.empty());
    ASSERT_TRUE (second->startProcessing());
    EXPECT_EQ (relayModWheel (*second, 5, true), std::vector<double> { static_cast<double> (5.0f / 127.0f) });
}

// Load, unload, load again in one process: the framework starts and stops with
// the instances, the module really leaves memory, and the second load renders
// and relays exactly as the first.
// A host that activates before it ever serves a main-thread callback still
// gets the loop driven from activation on.
TEST_F (Instances, ActivationEngagesTheLoop)
{
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->activate (kRate, 1, kBlock));
    EXPECT_EQ (plugin->earlyRegistrations, 0);
    EXPECT_FALSE (plugin->fds.empty());
}

TEST (Module, LoadUnloadLoadAgain)
{
    std::vector<std::vector<float>> renders[2];
    for (int round = 0; round < 2; ++round)
    {
        {
            const auto module = loadModule();
            ASSERT_NE (module, nullptr);
            const auto plugin = createPlugin (*module);
            ASSERT_NE (plugin, nullptr);
            settle (*plugin);
            renders[round] = chost::render (*plugin, static_cast<int64_t> (kRate / 2), chost::demoPhrase (0.5, kRate));
            EXPECT_EQ (relayModWheel (*plugin, 127, true), std::vector<double> { 1.0 }) << "round " << round;
        }
        EXPECT_EQ (::dlopen (kModulePath, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after round " << round;
    }
    EXPECT_GT (rms (renders[0][0]), 0.01);
    EXPECT_EQ (firstDifference (renders[0][0], renders[1][0]), -1);
    EXPECT_EQ (firstDifference (renders[0][1], renders[1][1]), -1);
}
} // namespace

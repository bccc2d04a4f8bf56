// The module as a host first meets it: the entry, the factory, the descriptor,
// the ports and the answers that need no processing.

#include "ClapTestHost.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace
{
using namespace ctest;

// Entry adds nothing to ModuleTest; it names the suite and is the base that the parameterised
// Activation suite below derives from.
class Entry : public ModuleTest
{
};

TEST_F (Entry, ReportsAbiVersionAndOffersOnlyThePluginFactory)
{
    const auto& entry = module->entry();
    EXPECT_EQ (entry.clap_version.major, 1u);
    EXPECT_EQ (entry.clap_version.minor, 2u);
    EXPECT_EQ (entry.clap_version.revision, 7u);
    EXPECT_NE (entry.get_factory ("clap.plugin-factory"), nullptr);
    // The factory lookup must match the whole id. Near misses, the empty string and a longer id
    // that starts with the real one must all return null.
    for (const char* other : { "clap.preset-discovery-factory", "clap.plugin-invalidation-factory", "", "clap.plugin-factory.x" })
        EXPECT_EQ (entry.get_factory (other), nullptr) << other;
}

TEST_F (Entry, DescriptorFields)
{
    const auto* factory = module->factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    // With one plug-in, index 1 is past the end, so the descriptor lookup must check its bounds
    // and return null.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_EQ (d->clap_version.minor, 2u);
    EXPECT_EQ (d->clap_version.revision, 7u);
    EXPECT_STREQ (d->id, "com.brannick.tarnwell");
    EXPECT_STREQ (d->name, "Tarnwell");
    EXPECT_STREQ (d->vendor, "BRANNICK");
    EXPECT_STREQ (d->version, "1.0.0");
    EXPECT_STREQ (d->description, "Tarnwell");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    // The features array ends at a null pointer, so comparing the whole list also checks that
    // nothing follows the four expected entries.
    for (auto* f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "instrument", "synthesizer", "mono", "analog" }));
}

TEST_F (Entry, FactoryRefusesUnknownIdsAndIncompatibleHosts)
{
    const auto* factory = module->factory();
    // This host's callbacks do nothing and it offers no extensions, so any refusal can come only
    // from the plug-in id or the host's version.
    clap_host_t host {};
    host.clap_version = CLAP_VERSION_INIT;
    host.name = host.vendor = host.url = host.version = "";
    host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};

    // The ids tried are the real id missing a letter, the real id with a suffix, the empty string,
    // and the display name instead of the id.
    for (const char* id : { "com.brannick.tarnwel", "com.brannick.tarnwell2", "", "Tarnwell" })
        EXPECT_EQ (factory->create_plugin (factory, &host, id), nullptr) << id;

    // The id is now correct, so this refusal is caused only by the host reporting a version older
    // than 1.x.
    host.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &host, kPluginId), nullptr);
}

TEST_F (Entry, AudioAndNotePorts)
{
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    const auto* raw = plugin->raw();

    ASSERT_NE (plugin->audioPorts, nullptr);
    // The instrument has only an output port; asking for inputs gives zero.
    EXPECT_EQ (plugin->audioPorts->count (raw, true), 0u);
    ASSERT_EQ (plugin->audioPorts->count (raw, false), 1u);
    clap_audio_port_info_t out {};
    ASSERT_TRUE (plugin->audioPorts->get (raw, 0, false, &out));
    EXPECT_EQ (out.id, 1u);
    EXPECT_STREQ (out.name, "Output");
    EXPECT_EQ (out.flags, static_cast<uint32_t> (CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ (out.channel_count, 2u);
    ASSERT_NE (out.port_type, nullptr);
    EXPECT_STREQ (out.port_type, "stereo");
    // No in-place pair means the output never shares a buffer with an input.
    EXPECT_EQ (out.in_place_pair, CLAP_INVALID_ID);
    // Index 1 is past the only output, and index 0 on the input side does not exist, so both calls
    // must fail.
    EXPECT_FALSE (plugin->audioPorts->get (raw, 1, false, &out));
    EXPECT_FALSE (plugin->audioPorts->get (raw, 0, true, &out));

    ASSERT_NE (plugin->notePorts, nullptr);
    // Notes only come in; there is no note output port.
    EXPECT_EQ (plugin->notePorts->count (raw, false), 0u);
    ASSERT_EQ (plugin->notePorts->count (raw, true), 1u);
    clap_note_port_info_t notes {};
    ASSERT_TRUE (plugin->notePorts->get (raw, 0, true, &notes));
    EXPECT_EQ (notes.id, 32u);
    EXPECT_EQ (notes.preferred_dialect, static_cast<uint32_t> (CLAP_NOTE_DIALECT_MIDI));
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
    EXPECT_NE (notes.supported_dialects & CLAP_NOTE_DIALECT_CLAP, 0u);
    // Only plain MIDI and CLAP note events are accepted; MPE and MIDI 2 bits must both be clear.
    EXPECT_EQ (notes.supported_dialects & (CLAP_NOTE_DIALECT_MIDI_MPE | CLAP_NOTE_DIALECT_MIDI2), 0u);
    EXPECT_FALSE (plugin->notePorts->get (raw, 1, true, &notes));
    EXPECT_FALSE (plugin->notePorts->get (raw, 0, false, &notes));
}

TEST_F (Entry, ExtensionsOfferedAndNotOffered)
{
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    for (const char* id : { "clap.audio-ports", "clap.note-ports", "clap.params", "clap.state", "clap.latency",
             "clap.timer-support", "clap.posix-fd-support", "clap.gui" })
        EXPECT_NE (plugin->extension<void> (id), nullptr) << id;
    // Nothing the layer does not implement.
    for (const char* id : { "clap.render", "clap.voice-info", "clap.audio-ports-config", "clap.params.x", "" })
        EXPECT_EQ (plugin->extension<void> (id), nullptr) << id;
}

TEST_F (Entry, LatencyIsZero)
{
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    // The latency extension is queried only after a successful activation at the usual rate, with
    // one as the minimum block and kBlock as the maximum.
    ASSERT_TRUE (plugin->activate (kRate, 1, kBlock));
    ASSERT_NE (plugin->latency, nullptr);
    EXPECT_EQ (plugin->latency->get (plugin->raw()), 0u);
}

// Each case gives a name for the test suffix, the rate and maximum block size passed to activate,
// and whether activate should succeed.
struct ActivationCase
{
    const char* name;
    double rate;
    uint32_t maxFrames;
    bool accepted;
};

// With PrintTo, gtest shows a case readably in failure messages, for example "ZeroRate (0 Hz, 512
// frames)".
void PrintTo (const ActivationCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.rate << " Hz, " << c.maxFrames << " frames)";
}

class Activation : public Entry, public ::testing::WithParamInterface<ActivationCase>
{
};

// A refused activation leaves the instance inactive, and a usable one still
// works afterwards.
TEST_P (Activation, RefusesRatesThatAreNotFinitePositiveAndEmptyBlocks)
{
    const auto [name, rate, maxFrames, accepted] = GetParam();
    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->activate (rate, 1, maxFrames), accepted);
    // Whether activation was accepted and then undone, or refused, the instance is now inactive,
    // so start_processing must fail.
    if (accepted)
        plugin->deactivate();
    EXPECT_FALSE (plugin->raw()->start_processing (plugin->raw()));

    // After settle, a note at frame 10 must sound no earlier than 10 + kFxLatency and no later
    // than kVoiceLatency + 1 frames after that. This shows a refused or undone activation left the
    // instance usable.
    settle (*plugin);
    const auto out = chost::render (*plugin, 2 * kBlock, noteAt (10));
    EXPECT_GE (firstNonZero (out[0]), 10 + kFxLatency);
    EXPECT_LE (firstNonZero (out[0]), 10 + kFxLatency + kVoiceLatency + 1);
}

// The lambda turns each case's name into the test's suffix, so a failure reads as, for example,
// "…/NanRate".
INSTANTIATE_TEST_SUITE_P (
    Entry, Activation,
    ::testing::Values (ActivationCase { "Usual", 48000.0, 512, true }, ActivationCase { "OneFrame", 44100.0, 1, true },
        ActivationCase { "ZeroRate", 0.0, 512, false }, ActivationCase { "NegativeRate", -48000.0, 512, false },
        ActivationCase { "NanRate", std::numeric_limits<double>::quiet_NaN(), 512, false },
        ActivationCase { "InfiniteRate", std::numeric_limits<double>::infinity(), 512, false },
        ActivationCase { "NoFrames", 48000.0, 0, false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace

// The state extension: save through streams that take a little at a time,
// load it back byte for byte, and refuse blocks without changing anything.

#include "ClapTestHost.h"

#include <cstring>
#include <ostream>
#include <string>

namespace
{
using namespace ctest;

class State : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE (plugin->state, nullptr);
    }

    void set (std::string_view paramId, double value) { setParam (*plugin, paramId, value); }

    std::vector<uint8_t> save (std::size_t chunk = SIZE_MAX)
    {
        auto bytes = plugin->saveState (chunk);
        EXPECT_TRUE (bytes.has_value());
        return bytes.value_or (std::vector<uint8_t> {});
    }
};

// Saved through a stream that takes 7 bytes per call, loaded through one that
// gives 5: the same bytes come back out, values and all.
TEST_F (State, SaveLoadRoundTripGivesTheSameBytes)
{
    set ("cutoff", 0.2);
    set ("arpClockDiv", 3.0 / 18.0);
    const auto a = save (7);
    ASSERT_GT (a.size(), 9u);
    EXPECT_EQ (std::string (a.begin(), a.begin() + 4), "VC2!");
    EXPECT_EQ (a, save()) << "saving twice differs";

    set ("cutoff", 0.9);
    set ("volume", 0.1);
    const auto b = save();
    EXPECT_NE (a, b);

    plugin->rescans.clear();
    ASSERT_TRUE (plugin->loadState (a, 5));
    EXPECT_EQ (save(), a);
    EXPECT_NEAR (plugin->value (hashOf ("cutoff")).value_or (-1.0), 0.2, 1e-6);
    EXPECT_NEAR (plugin->value (hashOf ("volume")).value_or (-1.0), 0.7, 1e-6);

    // The host re-reads every value; the restored values are not also sent as events.
    ASSERT_FALSE (plugin->rescans.empty());
    EXPECT_NE (plugin->rescans.back() & CLAP_PARAM_RESCAN_VALUES, 0u);
    plugin->pump (30);
    EXPECT_EQ (plugin->flushRequests, 0);
    EXPECT_TRUE (plugin->flushed.events.empty());
}

// A state from one instance restores into another that is processing.
TEST_F (State, LoadsIntoAnotherActiveInstance)
{
    set ("oscAFreq", 0.75);
    const auto a = save();

    const auto other = settledPlugin();
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (other->loadState (a));
    EXPECT_NEAR (other->value (hashOf ("oscAFreq")).value_or (-1.0), 0.75, 1e-6);
    EXPECT_EQ (other->saveState().value_or (std::vector<uint8_t> {}), a);
}

struct RefusedCase
{
    const char* name;
    std::string bytes;
};

void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.name << " (" << c.bytes.size() << " bytes)"; }

std::string block (const std::string& xml)
{
    std::string b = "VC2!";
    const auto n = static_cast<uint32_t> (xml.size() + 1);
    b.append (reinterpret_cast<const char*> (&n), 4);
    return b + xml + '\0';
}

class Refused : public State, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P (Refused, ReportsFailureAndChangesNothing)
{
    set ("resonance", 0.66);
    const auto before = save();
    plugin->rescans.clear();

    const auto& bytes = GetParam().bytes;
    EXPECT_FALSE (plugin->loadState (std::vector<uint8_t> (bytes.begin(), bytes.end()), 3));
    EXPECT_EQ (save(), before);
    EXPECT_TRUE (plugin->rescans.empty());
}

INSTANTIATE_TEST_SUITE_P (
    State, Refused,
    ::testing::Values (
        RefusedCase { "Empty", "" }, RefusedCase { "TooShort", "VC2!" },
        RefusedCase { "NoMagic", "<?xml version=\"1.0\"?><PARAMETERS/>" },
        RefusedCase { "OtherRoot", block ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PRESET><PARAM id=\"cutoff\" value=\"0.1\"/></PRESET>") },
        RefusedCase { "NotXml", block ("PARAMETERS cutoff=0.1") },
        RefusedCase { "Truncated", block ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"cutoff\" value=\"0.1\"/></PARAMETERS>").substr (0, 40) }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Streams that fail or stall end the transfer with failure instead of looping.
TEST_F (State, StreamsThatFailOrStall)
{
    for (const int64_t answer : { int64_t { -1 }, int64_t { 0 } })
    {
        clap_ostream_t out {};
        out.ctx = const_cast<int64_t*> (&answer);
        out.write = [] (const clap_ostream_t* s, const void*, uint64_t) { return *static_cast<const int64_t*> (s->ctx); };
        EXPECT_FALSE (plugin->state->save (plugin->raw(), &out)) << answer;
    }

    const auto before = save();
    clap_istream_t failing {};
    failing.read = [] (const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE (plugin->state->load (plugin->raw(), &failing));
    EXPECT_EQ (save(), before);
}

// A stream that never ends is cut off at the size cap.
TEST_F (State, EndlessStreamIsRefusedAtTheCap)
{
    uint64_t given = 0;
    clap_istream_t endless {};
    endless.ctx = &given;
    endless.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        std::memset (buffer, ' ', static_cast<std::size_t> (size));
        *static_cast<uint64_t*> (s->ctx) += size;
        return static_cast<int64_t> (size);
    };
    EXPECT_FALSE (plugin->state->load (plugin->raw(), &endless));
    EXPECT_GT (given, 1u << 20);
    EXPECT_LE (given, (16u << 20) + 65536u);
}
} // namespace

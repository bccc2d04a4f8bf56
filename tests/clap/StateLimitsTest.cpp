// State blocks at the edges of what a load takes: the size cap, and a text that
// runs to the block's last byte without the zero byte after it.

#include "ClapTestHost.h"
#include "PluginInstance.h"

#include <cstring>
#include <string>

namespace
{
using namespace ctest;

// The largest block a load takes; the plug-in refuses larger ones unread.
constexpr std::size_t kLoadCap = clp::PluginInstance::kMaxStateBytes;

class StateLimits : public ModuleTest
{
protected:
    std::vector<uint8_t> savedWith (std::string_view paramId, double value)
    {
        const auto source = createPlugin (*module);
        if (source == nullptr)
            return {};
        setParam (*source, paramId, value);
        return source->saveState().value_or (std::vector<uint8_t> {});
    }
};

// A saved state padded with zero bytes after its text up to exactly the cap
// loads; one byte more is refused and changes nothing.
TEST_F (StateLimits, ABlockAtTheCapLoadsAndOneByteMoreIsRefused)
{
    const auto saved = savedWith ("cutoff", 0.125);
    ASSERT_GT (saved.size(), 9u);
    ASSERT_EQ (saved.back(), 0);

    for (const std::size_t size : { kLoadCap, kLoadCap + 1 })
    {
        SCOPED_TRACE (size);
        auto block = saved;
        block.resize (size, 0);
        const auto plugin = createPlugin (*module);
        ASSERT_NE (plugin, nullptr);
        plugin->pump (0);
        setParam (*plugin, "cutoff", 0.75);
        const auto before = plugin->saveState();
        plugin->rescans.clear();

        const bool loaded = plugin->loadState (block, 1u << 20);
        if (size <= kLoadCap)
        {
            EXPECT_TRUE (loaded);
            EXPECT_NEAR (plugin->value (hashOf ("cutoff")).value_or (-1.0), 0.125, 1e-6);
            EXPECT_EQ (plugin->rescans, std::vector<uint32_t> { CLAP_PARAM_RESCAN_VALUES });
        }
        else
        {
            EXPECT_FALSE (loaded);
            EXPECT_NEAR (plugin->value (hashOf ("cutoff")).value_or (-1.0), 0.75, 1e-6);
            EXPECT_EQ (plugin->saveState(), before);
            EXPECT_TRUE (plugin->rescans.empty());
        }
    }
}

// A block whose length field counts its text to the last byte, with no zero
// byte after it, loads whole: every value, the last one written included, and
// the instance saves what the source saved.
TEST_F (StateLimits, TextToTheLastByteWithoutAZeroLoadsWhole)
{
    // "revFocus" is the last parameter, so its PARAM element ends the text.
    const auto saved = savedWith ("revFocus", 0.9);
    ASSERT_GT (saved.size(), 9u);
    const std::string text (saved.begin() + 8, saved.end() - 1);
    ASSERT_EQ (text.substr (text.size() - 13), "</PARAMETERS>");
    ASSERT_NE (text.find ("<PARAM id=\"revFocus\" value=\"90"), std::string::npos);

    auto block = saved;
    block.pop_back(); // the zero byte
    const auto length = static_cast<uint32_t> (block.size() - 8);
    std::memcpy (block.data() + 4, &length, 4);

    const auto plugin = createPlugin (*module);
    ASSERT_NE (plugin, nullptr);
    setParam (*plugin, "revFocus", 0.2);
    ASSERT_TRUE (plugin->loadState (block, 7));
    EXPECT_NEAR (plugin->value (hashOf ("revFocus")).value_or (-1.0), 0.9, 1e-6);
    EXPECT_EQ (plugin->saveState(), saved);
}
} // namespace

#pragma once

// Shared set-up for the tests that load the built Tarnwell.clap the way a host
// does: dlopen, clap_entry, the factory, and an instance served by our host
// library (tools/clap-host), which shares no code with the plug-in.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <string_view>
#include <vector>

#ifndef TARNWELL_CLAP_PATH
#error "TARNWELL_CLAP_PATH must name the built module"
#endif

namespace ctest
{
inline constexpr const char* kModulePath = TARNWELL_CLAP_PATH;
inline constexpr const char* kPluginId = "com.brannick.tarnwell";
inline constexpr double kRate = 48000.0;

// Renders compare across instances only when their component tolerances come
// from the same seed; ctest sets one, and a direct run of the program gets it here.
inline const bool kSeedFixed = ::setenv ("ONDRIX_SEED", "12345", 0) == 0;
inline constexpr uint32_t kBlock = 512;
// The effects chain delays the sound by this many frames while "fxOn" is on (as
// it is by default); the latency reported to the host stays 0.
inline constexpr int kFxLatency = 31;
// The voice's filter paths reach the output with one latency, whatever the
// revision: 61 samples at 44.1 and 48 kHz, 46 at 88.2 kHz and above. The first
// sample that is not silent (the filter's faint dither) can come earlier.
inline constexpr int kVoiceLatency = 61;

// Every instance seeds and reads its preset folder under HOME: each test process
// gets a HOME of its own, so processes running side by side never share one.
// Removed when the process ends.
class PrivateHome
{
public:
    PrivateHome()
    {
        const char* parent = std::getenv ("HOME");
        std::string pattern = std::string (parent != nullptr ? parent : "/tmp") + "/clap-test-XXXXXX";
        std::filesystem::create_directories (std::filesystem::path (pattern).parent_path());
        if (::mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            ::setenv ("HOME", folder.c_str(), 1);
        }
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

private:
    std::string folder;
};

inline const PrivateHome kPrivateHome;

// The host's identity for a parameter ID, computed here independently of the
// plug-in: h = 31 h + c over the characters, from 0, wrapping at 32 bits.
constexpr uint32_t hashOf (std::string_view id)
{
    uint32_t h = 0;
    for (const char c : id)
        h = 31u * h + static_cast<unsigned char> (c);
    return h;
}

inline std::unique_ptr<chost::Module> loadModule()
{
    std::string error;
    auto module = chost::Module::load (kModulePath, error);
    if (module == nullptr)
        ADD_FAILURE() << "cannot load " << kModulePath << ": " << error;
    return module;
}

inline std::unique_ptr<chost::Plugin> createPlugin (const chost::Module& module, const chost::HostOptions& options = {})
{
    std::string error;
    auto plugin = chost::Plugin::create (module, kPluginId, options, error);
    if (plugin == nullptr)
        ADD_FAILURE() << error;
    return plugin;
}

// A rendered block of silence with one note at the given frame.
inline std::vector<chost::MidiEvent> noteAt (int64_t frame, int key = 60, int64_t offFrame = -1)
{
    std::vector<chost::MidiEvent> events { { frame, { 0x90, static_cast<uint8_t> (key), 100 } } };
    if (offFrame >= 0)
        events.push_back ({ offFrame, { 0x80, static_cast<uint8_t> (key), 0 } });
    return events;
}

// Activation as a host session settles into it, with every parameter at its
// default (a fresh instance starts from a preset): activate, sound one short
// note, then deactivate and activate again so the test starts from rest in an
// instance that has played. Leaves the plug-in active and processing.
inline void settle (chost::Plugin& plugin, uint32_t block = kBlock)
{
    plugin.applyDefaults();
    ASSERT_TRUE (plugin.activate (kRate, 1, block));
    ASSERT_TRUE (plugin.startProcessing());
    const auto noteFrames = static_cast<int64_t> (0.04 * kRate);
    chost::RenderOptions options;
    options.blockSize = block;
    chost::render (plugin, noteFrames + block, noteAt (0, 60, noteFrames), options);
    plugin.stopProcessing();
    plugin.deactivate();
    ASSERT_TRUE (plugin.activate (kRate, 1, block));
    ASSERT_TRUE (plugin.startProcessing());
}

// Sets one parameter between blocks, as a host's flush does.
inline void setParam (chost::Plugin& plugin, std::string_view id, double normalised)
{
    chost::InputEvents in;
    in.paramValue (0, hashOf (id), normalised);
    chost::OutputEvents out;
    plugin.flush (in, out);
}

// One block of `frames` frames through process, into two fresh channels.
inline void processBlock (chost::Plugin& plugin, const chost::InputEvents& in, chost::OutputEvents& out, uint32_t frames = kBlock)
{
    std::vector<float> left (frames), right (frames);
    float* channels[] { left.data(), right.data() };
    plugin.process (frames, in, out, channels, 2);
}

// The values the events carry for one parameter, in order.
inline std::vector<double> valuesOf (const chost::OutputEvents& events, clap_id id)
{
    std::vector<double> values;
    for (const auto& e : events.paramValues())
        if (e.param_id == id)
            values.push_back (e.value);
    return values;
}

// What the host received for one parameter, in order: 'b' begin, 'v' value
// (a run of values counts once), 'e' end.
inline std::string gestureTrace (const chost::OutputEvents& events, clap_id id)
{
    std::string trace;
    for (const auto& slot : events.events)
    {
        const auto type = slot.header().type;
        if ((type == CLAP_EVENT_PARAM_GESTURE_BEGIN || type == CLAP_EVENT_PARAM_GESTURE_END)
            && slot.as<clap_event_param_gesture_t>().param_id == id)
            trace += type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'b' : 'e';
        else if (type == CLAP_EVENT_PARAM_VALUE && slot.as<clap_event_param_value_t>().param_id == id)
        {
            if (trace.empty() || trace.back() != 'v')
                trace += 'v';
        }
    }
    return trace;
}

// The module loaded for each test; the test creates the instances it needs.
class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = loadModule();
        ASSERT_NE (module, nullptr);
    }

    // A new instance, settled (see settle()); null, with a failure recorded, when
    // the module refuses to create one.
    std::unique_ptr<chost::Plugin> settledPlugin()
    {
        auto p = createPlugin (*module);
        if (p != nullptr)
            settle (*p);
        return p;
    }

    std::unique_ptr<chost::Module> module;
};

// The module loaded and one plug-in created from it, for each test.
class PluginTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        plugin = createPlugin (*module, hostOptions());
        ASSERT_NE (plugin, nullptr);
    }

    // What the host offers the instance: everything, unless a test offers less.
    virtual chost::HostOptions hostOptions() const { return {}; }

    std::unique_ptr<chost::Plugin> plugin;
};

inline int firstNonZero (const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}

inline int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<int> (i);
    return a.size() == b.size() ? -1 : static_cast<int> (std::min (a.size(), b.size()));
}

// The level of the sample-to-sample difference relative to the level: a rough
// measure of brightness that falls as a low-pass closes.
inline double brightness (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0, diff = 0.0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        sum += static_cast<double> (x[i]) * x[i];
        diff += static_cast<double> (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    }
    return sum > 0.0 ? std::sqrt (diff / sum) : 0.0;
}

inline double rms (const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}
} // namespace ctest

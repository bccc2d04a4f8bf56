// The plug-in as a host runs it: Tarnwell.clap loaded with dlopen, a 30 s
// phrase at 48 kHz in 512-frame blocks through the process call. The
// realtime_factor counter is seconds of audio per CPU second.

#include "ClapHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kSeconds = 30.0;

enum class Patch
{
    defaultsEcoOn,
    defaultsEcoOff,
    startingPreset
};

void renderPhrase (benchmark::State& state)
{
    const auto patch = static_cast<Patch> (state.range (0));
    std::string error;
    const auto module = chost::Module::load (TARNWELL_CLAP_PATH, error);
    if (module == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }
    const auto plugin = chost::Plugin::create (*module, "com.brannick.tarnwell", {}, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }

    if (patch != Patch::startingPreset)
    {
        plugin->applyDefaults();
        const auto eco = plugin->findParam ("Eco");
        chost::InputEvents in;
        in.paramValue (0, eco->id, patch == Patch::defaultsEcoOn ? 1.0 : 0.0);
        chost::OutputEvents ignored;
        plugin->flush (in, ignored);
    }
    // Settle the filter revision the switches select before measuring.
    if (! plugin->activate (kRate, 1, kBlock) || ! plugin->startProcessing())
    {
        state.SkipWithError ("activation refused");
        return;
    }
    chost::render (*plugin, static_cast<int64_t> (kRate), chost::demoPhrase (0.5, kRate));

    const auto phrase = chost::demoPhrase (kSeconds, kRate);
    const auto totalFrames = static_cast<int64_t> (kSeconds * kRate);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] { left.data(), right.data() };
    chost::InputEvents in;
    chost::OutputEvents out;

    for (auto _ : state)
    {
        std::size_t next = 0;
        for (int64_t start = 0; start < totalFrames; start += kBlock)
        {
            const auto n = static_cast<uint32_t> (std::min<int64_t> (kBlock, totalFrames - start));
            in.clear();
            while (next < phrase.size() && phrase[next].frame < start + n)
            {
                const auto& e = phrase[next++];
                in.midi (static_cast<uint32_t> (e.frame - start), e.bytes[0], e.bytes[1], e.bytes[2]);
            }
            out.clear();
            plugin->process (n, in, out, channels, 2);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }
    }

    state.counters["realtime_factor"] =
        benchmark::Counter (kSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel (patch == Patch::defaultsEcoOn    ? "defaults, eco on"
                    : patch == Patch::defaultsEcoOff ? "defaults, eco off"
                                                     : "starting preset");
}

BENCHMARK (renderPhrase)
    ->ArgName ("patch")
    ->Arg (static_cast<int> (Patch::defaultsEcoOn))
    ->Arg (static_cast<int> (Patch::defaultsEcoOff))
    ->Arg (static_cast<int> (Patch::startingPreset))
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
} // namespace

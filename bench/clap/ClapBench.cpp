// The plug-in as a host runs it: Tarnwell.clap loaded with dlopen, a 30 s
// phrase at 48 kHz in 512-frame blocks through the process call. The
// realtime_factor counter is seconds of audio per CPU second. blockTimes renders
// the same phrase reading the thread's CPU clock around every process call, and
// reports the median block and how much slower the slowest ones are.

#include "ClapHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A 30 s phrase at 48 kHz is 1,440,000 frames, which makes 2,812 full blocks of 512 and one last
// block of 256.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr double kSeconds = 30.0;

enum class Patch
{
    defaultsEcoOn,
    defaultsEcoOff,
    startingPreset
};

double threadCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1e6 + static_cast<double> (t.tv_nsec) * 1e-3;
}

// timeBlocks chooses between the two measurements: total speed (realtime_factor) or the spread of
// per-block CPU cost. Each skip path returns before the timed loop, so a failed load, create or
// activation reports an error instead of a number.
void renderPhrase (benchmark::State& state, bool timeBlocks)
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

    // Only the two default patches are changed here: defaults are applied, then the Eco switch is
    // sent as a parameter event at frame 0 and handed over with flush, since the plug-in is not
    // yet processing.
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
    // One second of a half-second phrase is rendered untimed first, so the first measured block
    // does not carry startup work.
    chost::render (*plugin, static_cast<int64_t> (kRate), chost::demoPhrase (0.5, kRate));

    const auto phrase = chost::demoPhrase (kSeconds, kRate);
    const auto totalFrames = static_cast<int64_t> (kSeconds * kRate);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] { left.data(), right.data() };
    chost::InputEvents in;
    chost::OutputEvents out;
    std::vector<double> blockMicros;
    // Reserves room for eight iterations of 2,813 blocks each, (1,440,000 / 512 + 1) × 8 = 22,504,
    // so push_back does not reallocate inside the timed loop.
    blockMicros.reserve (static_cast<std::size_t> (totalFrames / kBlock + 1) * 8);

    for (auto _ : state)
    {
        // The event cursor goes back to the start each iteration, so the phrase is replayed from
        // the top while the plug-in keeps its state from the previous pass.
        std::size_t next = 0;
        for (int64_t start = 0; start < totalFrames; start += kBlock)
        {
            const auto n = static_cast<uint32_t> (std::min<int64_t> (kBlock, totalFrames - start));
            in.clear();
            // Events are taken in order and the loop stops at the first one past this block, so
            // the phrase must be sorted by frame. Each frame is sent as an offset from the block's
            // start.
            while (next < phrase.size() && phrase[next].frame < start + n)
            {
                const auto& e = phrase[next++];
                in.midi (static_cast<uint32_t> (e.frame - start), e.bytes[0], e.bytes[1], e.bytes[2]);
            }
            out.clear();
            if (timeBlocks)
            {
                const double before = threadCpuMicroseconds();
                plugin->process (n, in, out, channels, 2);
                blockMicros.push_back (threadCpuMicroseconds() - before);
            }
            else
            {
                plugin->process (n, in, out, channels, 2);
            }
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }
    }

    if (timeBlocks && ! blockMicros.empty())
    {
        // On a busy machine single blocks also carry other processes' cache damage:
        // the 99.9th percentile shows what the plug-in itself does.
        std::vector<double> sorted = blockMicros;
        std::sort (sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        // With 3 iterations there are 8,439 samples, so this takes sorted index 8,439 × 999 / 1000
        // = 8,430, the ninth-largest value.
        const double nearWorst = sorted[sorted.size() * 999 / 1000];
        const double worst = sorted.back();
        state.counters["median_block_us"] = median;
        state.counters["p999_over_median"] = nearWorst / median;
        state.counters["worst_over_median"] = worst / median;
    }
    else
    {
        // kIsRate divides by elapsed time, so this gives seconds of audio rendered per second of
        // measured time.
        state.counters["realtime_factor"] =
            benchmark::Counter (kSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    }
    state.SetLabel (patch == Patch::defaultsEcoOn    ? "defaults, eco on"
                    : patch == Patch::defaultsEcoOff ? "defaults, eco off"
                                                     : "starting preset");
}

BENCHMARK_CAPTURE (renderPhrase, realtime, false)
    ->ArgName ("patch")
    ->Arg (static_cast<int> (Patch::defaultsEcoOn))
    ->Arg (static_cast<int> (Patch::defaultsEcoOff))
    ->Arg (static_cast<int> (Patch::startingPreset))
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);

// A fixed three passes keeps blockMicros within its reserve and gives enough blocks for the
// percentile.
BENCHMARK_CAPTURE (renderPhrase, blockTimes, true)
    ->ArgName ("patch")
    ->Arg (static_cast<int> (Patch::defaultsEcoOn))
    ->Arg (static_cast<int> (Patch::defaultsEcoOff))
    ->Arg (static_cast<int> (Patch::startingPreset))
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);
} // namespace

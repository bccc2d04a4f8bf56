// What an instance's first note costs against the same note played later: every
// iteration builds a fresh processor on the parameter defaults (at a filter
// revision), activates it at 48 kHz in 128-frame blocks and plays key 48 from
// the first block for 0.4 s, rests 0.4 s and plays it again. Block k of each
// note does the same work every iteration: its cost is its best over the
// iterations (thread CPU time). Each of the first ten blocks of either note is
// reported over the median block of the whole play ("first0".."first9",
// "later0".."later9"), with the worst of each ten. The "_cold_later" cases
// evict the caches (outside the timing) before the later note, to tell the
// first note's own work from the cost of running on cold caches.

#include "BenchSupport.h"
#include "PluginProcessor.h"
#include "ProcessorBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kNoteBlocks = 150; // 0.4 s
constexpr int kBlocks = 4 * kNoteBlocks;
constexpr std::size_t kFirstBlocks = 10;
constexpr int kKey = 48;
constexpr std::size_t kEvictionBytes = std::size_t { 64 } << 20; // well past any last-level cache
constexpr std::size_t kCacheLine = 64;

enum class LaterNote
{
    warm,
    coldCaches
};

void evictCaches()
{
    static std::vector<char> junk (kEvictionBytes);
    for (std::size_t i = 0; i < junk.size(); i += kCacheLine)
        junk[i] = static_cast<char> (junk[i] + 1);
    benchmark::DoNotOptimize (junk.data());
}

void FirstNoteBlocks (benchmark::State& bench, bool eco, bool rq, LaterNote laterNote)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer noteOn, noteOff, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, kKey, static_cast<juce::uint8> (100)), 0);
    noteOff.addEvent (juce::MidiMessage::noteOff (1, kKey), 0);

    std::vector<double> best (kBlocks, 1e300);
    for (auto _ : bench)
    {
        bench.PauseTiming();
        auto processor = perf::processorOnDefaults();
        perf::setRaw (*processor, "eco", eco ? 1.0f : 0.0f);
        perf::setRaw (*processor, "rq", rq ? 1.0f : 0.0f);
        processor->prepareToPlay (kRate, kBlock);
        bench.ResumeTiming();

        for (int k = 0; k < kBlocks; ++k)
        {
            const bool starts = k == 0 || k == 2 * kNoteBlocks;
            const bool ends = k == kNoteBlocks || k == 3 * kNoteBlocks;
            buffer.clear();
            if (laterNote == LaterNote::coldCaches && k == 2 * kNoteBlocks)
            {
                bench.PauseTiming();
                evictCaches();
                bench.ResumeTiming();
            }
            const double t0 = perf::threadCpuUs();
            processor->processBlock (buffer, starts ? noteOn : (ends ? noteOff : none));
            const double us = perf::threadCpuUs() - t0;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            auto& b = best[static_cast<std::size_t> (k)];
            b = std::min (b, us);
        }

        bench.PauseTiming();
        processor.reset();
        bench.ResumeTiming();
    }

    // The median over the blocks in which a note sounds.
    std::vector<double> sounding (best.begin(), best.begin() + kNoteBlocks);
    sounding.insert (sounding.end(), best.begin() + 2 * kNoteBlocks, best.begin() + 3 * kNoteBlocks);
    std::nth_element (sounding.begin(), sounding.begin() + static_cast<std::ptrdiff_t> (sounding.size() / 2), sounding.end());
    const double median = sounding[sounding.size() / 2];

    double worstFirst = 0.0, worstLater = 0.0;
    for (std::size_t k = 0; k < kFirstBlocks; ++k)
    {
        const double first = best[k] / median;
        const double later = best[2 * kNoteBlocks + k] / median;
        bench.counters["first" + std::to_string (k)] = first;
        bench.counters["later" + std::to_string (k)] = later;
        worstFirst = std::max (worstFirst, first);
        worstLater = std::max (worstLater, later);
    }
    bench.counters["medianBlockUs"] = median;
    bench.counters["worstFirst"] = worstFirst;
    bench.counters["worstLater"] = worstLater;
}
} // namespace

BENCHMARK_CAPTURE (FirstNoteBlocks, default_eco_on, true, false, LaterNote::warm)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (FirstNoteBlocks, eco_off, false, false, LaterNote::warm)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (FirstNoteBlocks, eco_off_rq_on, false, true, LaterNote::warm)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (FirstNoteBlocks, default_eco_on_cold_later, true, false, LaterNote::coldCaches)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (FirstNoteBlocks, eco_off_cold_later, false, false, LaterNote::coldCaches)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (FirstNoteBlocks, eco_off_rq_on_cold_later, false, true, LaterNote::coldCaches)->Unit (benchmark::kMillisecond)->Iterations (20);

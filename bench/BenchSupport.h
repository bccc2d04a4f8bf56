#pragma once

// What the benchmark programs share: the per-sample cost counter, thread CPU
// time, the per-block record of the automation cases, and the loop that plays a
// prepared input through a stereo process block by block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace perf
{
// Seconds per host sample (shown as e.g. "420n"), for `frames` host samples per iteration.
inline benchmark::Counter perSample (int frames)
{
    return benchmark::Counter (static_cast<double> (frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// CPU time of this thread, so that the machine's other work does not count
// against a block.
inline double threadCpuUs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double> (t.tv_sec) + 1e-3 * static_cast<double> (t.tv_nsec);
}

// The cost of every block of a play that each iteration repeats from a fresh
// activation, so block k does the same work each time: a block's cost is its
// best over the iterations (what is left when the machine's other work does not
// interfere), and the slowest block is the largest of those. The plain slowest
// and the mean are kept too.
class BlockTimes
{
public:
    explicit BlockTimes (std::size_t blocks) : best (blocks, 1e300) {}

    void add (std::size_t block, double us)
    {
        best[block] = std::min (best[block], us);
        slowestUs = std::max (slowestUs, us);
        totalUs += us;
        ++count;
    }

    // The slowest block against the block's real-time budget.
    void report (benchmark::State& bench, double budgetUs) const
    {
        const double slowestBest = *std::max_element (best.begin(), best.end());
        bench.counters["slowestBlockUs"] = slowestBest;
        bench.counters["slowestOfBudget"] = slowestBest / budgetUs;
        bench.counters["slowestPlainUs"] = slowestUs;
        bench.counters["meanBlockUs"] = totalUs / static_cast<double> (std::max (1L, count));
    }

private:
    std::vector<double> best;
    double slowestUs = 0.0, totalUs = 0.0;
    long count = 0;
};

// One block per iteration: the next `block` frames of `in` (from the start again
// after its end) copied to both channels and handed to process (left, right, frames).
template <typename Process>
void playBlocks (benchmark::State& bench, const std::vector<float>& in, int block, Process&& process)
{
    const auto frames = static_cast<std::size_t> (block);
    const std::size_t blocks = in.size() / frames;
    std::vector<float> l (frames), r (frames);
    std::size_t b = 0;
    for (auto _ : bench)
    {
        const auto* src = in.data() + b * frames;
        std::copy (src, src + frames, l.begin());
        std::copy (src, src + frames, r.begin());
        process (l.data(), r.data(), block);
        benchmark::DoNotOptimize (l.data());
        b = (b + 1) % blocks;
    }
}
} // namespace perf

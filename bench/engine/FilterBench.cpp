// Cost of the voice filter per host-rate sample, for each revision at the
// oversampling factor the revision gets at the host rate.

#include "BenchSupport.h"
#include "OndrixFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace
{
constexpr int kBlock = 4800; // host samples per iteration

void FilterTick (benchmark::State& bench, bool rq, bool eco, double hostRate)
{
    OndrixFilter filter;
    filter.rq = rq ? 1 : 0;
    filter.eco = eco ? 1 : 0;
    filter.factor = OndrixFilter::factorFor (rq, eco, hostRate);
    filter.prepare (hostRate * filter.factor);
    const auto factor = static_cast<std::size_t> (filter.factor);

    // A 110 Hz saw at the filter's rate and a cutoff swept 200 Hz .. 8 kHz and back
    // (one log-triangle per block), so the solve sees moving signal and tuning.
    std::vector<double> input (kBlock * factor);
    const double sawStep = 110.0 / (hostRate * static_cast<double> (factor));
    double phase = 0.0;
    for (double& v : input)
    {
        v = 0.8 * (2.0 * phase - 1.0);
        phase += sawStep;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    std::vector<double> cutoff (kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        const double tri = 1.0 - std::abs (2.0 * i / kBlock - 1.0);
        cutoff[static_cast<std::size_t> (i)] = 200.0 * std::exp2 (std::log2 (8000.0 / 200.0) * tri);
    }

    for (auto _ : bench)
    {
        for (std::size_t i = 0; i < kBlock; ++i)
        {
            double y = filter.tick (&input[i * factor], cutoff[i], 0.5, 0.2, 1.0f);
            benchmark::DoNotOptimize (y);
        }
    }

    bench.SetItemsProcessed (bench.iterations() * kBlock);
    bench.counters["factor"] = static_cast<double> (factor);
    bench.counters["perSample"] = perf::perSample (kBlock);
}
} // namespace

BENCHMARK_CAPTURE (FilterTick, eco_48k, false, true, 48000.0);
BENCHMARK_CAPTURE (FilterTick, standard_48k, false, false, 48000.0);
BENCHMARK_CAPTURE (FilterTick, rq_48k, true, false, 48000.0);
BENCHMARK_CAPTURE (FilterTick, eco_96k, false, true, 96000.0);
BENCHMARK_CAPTURE (FilterTick, standard_96k, false, false, 96000.0);
BENCHMARK_CAPTURE (FilterTick, rq_96k, true, false, 96000.0);

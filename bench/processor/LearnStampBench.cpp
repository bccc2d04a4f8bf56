// What MIDI learn's stamps cost: the stamp an action takes on the audio thread
// when a learn completes (one read of the boot clock and a compare and swap),
// and the clocks' offset the message thread measures when it writes the file.

#include "LearnClock.h"

#include <benchmark/benchmark.h>

namespace
{
void LearnStamp (benchmark::State& bench)
{
    auto& clock = LearnClock::ofProcess();
    for (auto _ : bench)
        benchmark::DoNotOptimize (clock.nextStamp());
}

void LearnClockOffset (benchmark::State& bench)
{
    auto& clock = LearnClock::ofProcess();
    for (auto _ : bench)
        benchmark::DoNotOptimize (clock.systemOffset());
}
} // namespace

BENCHMARK (LearnStamp);
BENCHMARK (LearnClockOffset);

#include "LearnClock.h"
#include "SimulatedMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using testing_support::SimulatedMachine;
constexpr auto kSecond = SimulatedMachine::kSecond;
constexpr auto kMillisecond = SimulatedMachine::kMillisecond;

// An action's stamp is the boot clock's time, whatever the system clock says,
// and later than every stamp before it.
TEST (LearnClock, StampsFollowTheBootClockAndNeverRepeat)
{
    SimulatedMachine machine;
    const auto clock = machine.newProcessClock();
    const auto start = machine.sinceBoot;
    EXPECT_EQ (clock->nextStamp(), start);
    EXPECT_EQ (clock->nextStamp(), start + 1) << "the boot clock did not move: a microsecond later";
    machine.systemError = -3600 * kSecond;
    machine.advance (kSecond);
    EXPECT_EQ (clock->nextStamp(), start + kSecond) << "setting the system clock moves no stamp";
    machine.systemError = 3600 * kSecond;
    EXPECT_EQ (clock->nextStamp(), start + kSecond + 1);
}

// The audio thread and the message thread stamp at once: every stamp is
// another, and each thread's stamps rise.
TEST (LearnClock, StampsOfThreadsStampingAtOnceAreAllDifferent)
{
    LearnClock clock;
    constexpr int kThreads = 4, kStamps = 20000;
    std::vector<std::vector<LearnClock::Stamp>> stamps (kThreads);
    std::vector<std::thread> threads;
    for (auto& own : stamps)
        threads.emplace_back ([&clock, &own] {
            for (int i = 0; i < kStamps; ++i)
                own.push_back (clock.nextStamp());
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<LearnClock::Stamp> all;
    for (const auto& own : stamps)
    {
        EXPECT_TRUE (std::is_sorted (own.begin(), own.end()));
        all.insert (all.end(), own.begin(), own.end());
    }
    std::sort (all.begin(), all.end());
    EXPECT_EQ (std::adjacent_find (all.begin(), all.end()), all.end());
}

// The offset turning stamps into system-clock time follows every setting of
// the system clock, and nothing else: reading the two clocks one after the
// other must not move it, or two edits of one process merged one after the
// other could swap the order of their actions.
TEST (LearnClock, OffsetFollowsSettingsOfTheSystemClockOnly)
{
    const struct
    {
        const char* what;
        std::int64_t systemError;
        std::int64_t pausePerBootRead;
        std::int64_t offsetError; // the offset, less the true one of the boot time
    } steps[] {
        { "first reading", 0, 0, 0 },
        { "a microsecond of reading noise", 1, 0, 0 },
        { "a millisecond of reading noise", -kMillisecond, 0, 0 },
        { "set two minutes ahead", 120 * kSecond, 0, 120 * kSecond },
        { "set right", 0, 0, 0 },
        { "set back two milliseconds", -2 * kMillisecond, 0, -2 * kMillisecond },
        { "set ahead, read with a pause between the clocks", 3 * kSecond, 2 * kMillisecond, -2 * kMillisecond },
        { "read again without a pause", 3 * kSecond, 0, 3 * kSecond },
    };
    SimulatedMachine machine;
    const auto clock = machine.newProcessClock();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        machine.systemError = step.systemError;
        machine.pausePerBootRead = step.pausePerBootRead;
        EXPECT_EQ (clock->systemOffset(), SimulatedMachine::kBootedAt + step.offsetError);
        machine.advance (kSecond);
    }
}
} // namespace

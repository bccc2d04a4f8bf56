#include "LearnClock.h"
#include "SimulatedMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

// For the messages of failed comparisons; found by argument-dependent lookup.
static void PrintTo (const LearnClock::Stamp& stamp, std::ostream* os)
{
    *os << "{ time " << stamp.time << ", boot " << stamp.boot << " at " << stamp.sinceBoot << ", machine " << stamp.machine << " }";
}

namespace
{
using testing_support::SimulatedMachine;
using Stamp = LearnClock::Stamp;
constexpr auto kSecond = SimulatedMachine::kSecond;
constexpr auto kHour = 3600 * kSecond;

// An action's stamp carries the boot clock's time, whatever the system clock
// says, and a logical time: the system clock's, unless a stamp given or seen
// before is as late, when it is a microsecond past that one.
TEST (LearnClock, StampsCarryTheBootClockAndALogicalTimeThatNeverGoesBack)
{
    SimulatedMachine machine;
    const auto clock = machine.newProcessClock();
    const auto start = machine.sinceBoot();
    const auto now = machine.now();
    const struct
    {
        const char* what;
        std::int64_t systemError;
        std::int64_t wait;
        Stamp expected;
    } steps[] {
        { "on a right clock", 0, 0, { now, machine.bootId, start, machine.machineId } },
        { "at the same moment", 0, 0, { now + 1, machine.bootId, start + 1, machine.machineId } },
        { "the system clock set an hour ahead", kHour, kSecond, { now + kSecond + kHour, machine.bootId, start + kSecond, machine.machineId } },
        { "set right again", 0, kSecond,
            { now + kSecond + kHour + 1, machine.bootId, start + 2 * kSecond, machine.machineId } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        machine.systemError = step.systemError;
        machine.advance (step.wait);
        EXPECT_EQ (clock->nextStamp(), step.expected);
    }

    // A stamp seen in the file, far ahead: the next action outranks it.
    const Stamp seen { machine.now() + 10 * 24 * kHour, 77, 5, 78 };
    clock->observe (seen);
    clock->observe ({ machine.now(), 77, 6, 78 }); // an earlier one changes nothing
    const auto next = clock->nextStamp();
    EXPECT_EQ (next.time, seen.time + 1);
    EXPECT_GT (next, seen);
}

// The audio thread and the message thread stamp at once: every stamp is
// another, and each thread's stamps rise in both times.
TEST (LearnClock, StampsOfThreadsStampingAtOnceAreAllDifferent)
{
    LearnClock clock;
    constexpr int kThreads = 4, kStamps = 20000;
    std::vector<std::vector<Stamp>> stamps (kThreads);
    std::vector<std::thread> threads;
    for (auto& own : stamps)
        threads.emplace_back ([&clock, &own] {
            for (int i = 0; i < kStamps; ++i)
                own.push_back (clock.nextStamp());
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<std::int64_t> times, bootTimes;
    for (const auto& own : stamps)
    {
        EXPECT_TRUE (std::is_sorted (own.begin(), own.end()));
        EXPECT_TRUE (std::is_sorted (own.begin(), own.end(), [] (const Stamp& a, const Stamp& b) { return a.sinceBoot < b.sinceBoot; }));
        for (const auto& stamp : own)
        {
            times.push_back (stamp.time);
            bootTimes.push_back (stamp.sinceBoot);
        }
    }
    for (auto* all : { &times, &bootTimes })
    {
        std::sort (all->begin(), all->end());
        EXPECT_EQ (std::adjacent_find (all->begin(), all->end()), all->end());
    }
}

// The machine's own clock knows which boot it counts from: processes of one
// boot share it, and that is what orders their actions.
TEST (LearnClock, TheMachinesClockKnowsItsBoot)
{
    LearnClock first, second;
    EXPECT_NE (first.boot(), 0u);
    EXPECT_EQ (first.boot(), second.boot());
    EXPECT_EQ (first.machine(), second.machine());
    EXPECT_EQ (first.nextStamp().boot, first.boot());
}

// How stamps rank: logical time first; of one boot, equal logical times go by
// the boot clock.
TEST (LearnClock, StampsRankByLogicalTimeThenByTheBootClock)
{
    const Stamp never {};
    const Stamp early { 100, 7, 50, 1 }, sameTimeLaterInBoot { 100, 7, 60, 1 }, later { 101, 9, 1, 2 };
    EXPECT_TRUE (never.isNever());
    EXPECT_LT (never, early);
    EXPECT_LT (early, sameTimeLaterInBoot);
    EXPECT_LT (sameTimeLaterInBoot, later);
    EXPECT_TRUE (early.sameBootAs (sameTimeLaterInBoot));
    EXPECT_FALSE (early.sameBootAs (later));
    EXPECT_FALSE ((Stamp { 5, 0, 1, 1 }.sameBootAs (Stamp { 6, 0, 2, 1 }))) << "an unknown boot is no boot in common";
    EXPECT_TRUE ((Stamp { 5, 3, 1, 1 }.earlierBootOf (early))) << "another boot of machine 1";
    EXPECT_FALSE (later.earlierBootOf (early)) << "another machine";
    EXPECT_FALSE ((Stamp { 5, 3, 1, 0 }.earlierBootOf (Stamp { 6, 4, 1, 0 }))) << "an unknown machine";
}
} // namespace

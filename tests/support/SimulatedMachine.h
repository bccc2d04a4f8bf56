#pragma once

// Machines' clocks as a test sets them, for the stamps of MIDI learn. True time
// moves only when the test advances it, and machines made from one another
// share it (machines sharing a home folder). Each machine's boot clock counts
// from its last boot; its system clock reads the true time plus an error the
// test sets (a clock running ahead, then set right). Each simulated process
// takes a clock of its own over its machine.

#include "LearnClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace testing_support
{
struct SimulatedMachine
{
    static constexpr std::int64_t kSecond = 1000000;
    static constexpr std::int64_t kMillisecond = 1000;
    // A fixed date, so no stamp depends on when the test runs.
    static constexpr std::int64_t kStartOfTime = std::int64_t { 1700000000 } * kSecond;
    static constexpr std::int64_t kUpBeforeTheTest = 60 * kSecond;

    // A machine with a true time of its own, booted a minute ago.
    SimulatedMachine()
        : trueTime (std::make_shared<std::int64_t> (kStartOfTime + kUpBeforeTheTest)),
          bootedAt (kStartOfTime)
    {
    }

    // Another machine sharing this one's true time, booted at the same moment.
    SimulatedMachine anotherMachine() const
    {
        SimulatedMachine other (*this);
        other.machineId = machineId + 1;
        other.bootId = other.machineId * kBootsPerMachine;
        other.systemError = 0;
        other.pauseBetweenClockReads = 0;
        other.duringSystemRead = nullptr;
        return other;
    }

    // Every process of the machine is gone; its boot clock starts again.
    void reboot()
    {
        bootedAt = *trueTime;
        ++bootId;
    }

    void advance (std::int64_t microseconds) { *trueTime += microseconds; }
    std::int64_t now() const { return *trueTime; }
    std::int64_t sinceBoot() const { return *trueTime - bootedAt; }
    std::int64_t systemNow() const { return *trueTime + systemError; }

    // A stamp reads the system clock, then the boot clock.
    std::unique_ptr<LearnClock> newProcessClock()
    {
        return std::make_unique<LearnClock> (LearnClock::Source {
            [this] {
                const auto read = systemNow();
                if (auto meanwhile = std::exchange (duringSystemRead, nullptr))
                    meanwhile();
                advance (pauseBetweenClockReads);
                return read;
            },
            [this] { return sinceBoot(); },
            bootId, machineId });
    }

    std::shared_ptr<std::int64_t> trueTime;
    std::int64_t bootedAt;
    std::int64_t systemError = 0;
    // True time that passes between the reads of the system clock and the
    // boot clock: a thread held up there.
    std::int64_t pauseBetweenClockReads = 0;
    // Runs once, at the next read of the system clock: another thread's work
    // that falls between the first read of a stamp and its end.
    std::function<void()> duringSystemRead;
    std::uint64_t machineId = 1;
    // Boots of one machine are numbered on from machineId * kBootsPerMachine,
    // so no two machines share one.
    std::uint64_t bootId = kBootsPerMachine;

private:
    static constexpr std::uint64_t kBootsPerMachine = 1000;
};
} // namespace testing_support

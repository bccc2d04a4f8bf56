#pragma once

// Machines' clocks as a test sets them, for the stamps of MIDI learn. True time
// moves only when the test advances it, and machines made from one another
// share it (machines sharing a home folder). Each machine's boot clock counts
// from its last boot; its system clock reads the true time plus an error the
// test sets (a clock running ahead, then set right). Each simulated process
// takes a clock of its own over its machine.

#include "LearnClock.h"

#include <cstdint>
#include <memory>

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
        other.bootId = bootId * kBootIdStep + 1;
        other.systemError = 0;
        other.pausePerBootRead = 0;
        return other;
    }

    // Every process of the machine is gone; its boot clock starts again.
    void reboot()
    {
        bootedAt = *trueTime;
        bootId = bootId * kBootIdStep + 2;
    }

    void advance (std::int64_t microseconds) { *trueTime += microseconds; }
    std::int64_t now() const { return *trueTime; }
    std::int64_t sinceBoot() const { return *trueTime - bootedAt; }
    std::int64_t systemNow() const { return *trueTime + systemError; }

    std::unique_ptr<LearnClock> newProcessClock()
    {
        return std::make_unique<LearnClock> (LearnClock::Source {
            [this] { return systemNow(); },
            [this] {
                const auto read = sinceBoot();
                // A thread paused after reading the boot clock.
                advance (pausePerBootRead);
                return read;
            },
            bootId, machineId });
    }

    std::shared_ptr<std::int64_t> trueTime;
    std::int64_t bootedAt;
    std::int64_t systemError = 0;
    // True time that passes after each read of the boot clock: a thread paused
    // between the reads of the two clocks.
    std::int64_t pausePerBootRead = 0;
    std::uint64_t machineId = 1;
    std::uint64_t bootId = 1;

private:
    static constexpr std::uint64_t kBootIdStep = 4;
};
} // namespace testing_support

#pragma once

// One machine's clocks as a test sets them, for the stamps of MIDI learn: the
// boot clock moves only when the test advances it; the system clock reads it
// plus an error the test sets (a clock running ahead, then set right). Each
// simulated process takes a clock of its own over the one machine.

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
    static constexpr std::int64_t kBootedAt = std::int64_t { 1700000000 } * kSecond;

    std::int64_t sinceBoot = 60 * kSecond;
    std::int64_t systemError = 0;
    // Added to the boot clock after each read of it: a thread paused between
    // reads.
    std::int64_t pausePerBootRead = 0;

    void advance (std::int64_t microseconds) { sinceBoot += microseconds; }
    std::int64_t systemNow() const { return kBootedAt + sinceBoot + systemError; }

    std::unique_ptr<LearnClock> newProcessClock()
    {
        return std::make_unique<LearnClock> (LearnClock::Source {
            [this] { return systemNow(); },
            [this] {
                const auto now = sinceBoot;
                if (pausePerBootRead != 0)
                    sinceBoot += pausePerBootRead;
                return now;
            } });
    }
};
} // namespace testing_support

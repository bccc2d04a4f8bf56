#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

// The clock that MIDI learn's actions are stamped with, one per process. An
// action is stamped on the boot-time clock, which setting the system clock
// never moves and which keeps counting through suspend: stamps of one process
// are ordered as the actions were made, whatever the system clock did between
// them. A stamp becomes system-clock time only when it is merged into the
// shared file's history (every process's boot clock of one machine agrees, but
// the file outlives boots): by adding the offset between the two clocks
// measured then, an action made while the system clock ran ahead ranks by when
// it was made on the corrected clock.
//
// Tests give each simulated process a clock of its own over one simulated
// machine; the plug-in uses ofProcess().
class LearnClock
{
public:
    using Stamp = std::int64_t; // microseconds
    // The offset between the clocks changes only when the system clock is
    // set; reading the two clocks one after the other moves it by a
    // microsecond or so. A change up to this is taken for such noise.
    static constexpr std::int64_t kOffsetNoiseMicroseconds = 1000;

    // Reads of the two clocks, in microseconds. The boot clock is read on the
    // audio thread too: it must not allocate, lock or block.
    struct Source
    {
        std::function<std::int64_t()> systemMicroseconds;
        std::function<std::int64_t()> bootMicroseconds;
    };

    // The machine's clocks: the system clock and CLOCK_BOOTTIME.
    LearnClock();
    // A function left empty reads the machine's clock.
    explicit LearnClock (Source clocks);

    // The one every instance of this process shares.
    static LearnClock& ofProcess();

    // Any thread, the audio thread included (one clock read, a compare and
    // swap): the boot-clock time of an action, later than every stamp this
    // clock gave before, so no two actions share one.
    Stamp nextStamp() noexcept;

    // Message thread: what to add to a stamp of nextStamp() for the system
    // clock's time of that moment, as the clocks stand now. The same until
    // the system clock is set, so two edits of this process merged one after
    // the other keep the order their actions were made in.
    std::int64_t systemOffset() noexcept;

    // The system clock now.
    std::int64_t systemMicroseconds() const { return source.systemMicroseconds(); }

    LearnClock (const LearnClock&) = delete;
    LearnClock& operator= (const LearnClock&) = delete;

private:
    Source source;
    std::atomic<Stamp> latestStamp { 0 };
    static constexpr std::int64_t kNoOffset = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> offset { kNoOffset };
};

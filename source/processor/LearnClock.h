#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <tuple>

// The clock that MIDI learn's actions are stamped with, one per process.
//
// The processes of one machine share its boot clock (CLOCK_BOOTTIME), which
// setting the system clock never moves and which counts through suspend: two
// actions of one boot are in the order their boot-clock times say, whatever
// the system clock did between them. Across boots and across machines sharing
// a home folder there is no such clock, so a stamp also carries a hybrid
// logical time: the system clock's, unless this process has stamped or seen a
// later one, when it is a microsecond past that. An action made after an
// instance saw another's stamp so outranks it, and two actions further apart
// than the machines' clocks differ keep their order.
//
// Tests give each simulated process a clock of its own over a simulated
// machine; the plug-in uses ofProcess().
class LearnClock
{
public:
    // No clock reads later than the start of the year 10000 (microseconds).
    // Logical times stop there, so that counting on past a stamp never makes
    // one too long for the record that keeps it.
    static constexpr std::int64_t kLatestTime = 253402300800000000;

    // When an action was made. Ordered by logical time, then by the boot and
    // the boot clock, so the order of two stamps of one boot is that of their
    // boot-clock times once their logical times agree with it (see MidiLearn's
    // merge, which sees to that). All zero: never.
    struct Stamp
    {
        std::int64_t time = 0;       // logical, microseconds since the epoch
        std::uint64_t boot = 0;      // which boot of which machine; 0: unknown
        std::int64_t sinceBoot = 0;  // the boot clock's microseconds
        std::uint64_t machine = 0;   // which machine; 0: unknown
        // Of an action not yet merged: the latest logical time its process had
        // seen in the file when it was made, which it must outrank however the
        // merge places it. No part of the order, and never kept in the file.
        std::int64_t seen = 0;

        friend std::strong_ordering operator<=> (const Stamp& a, const Stamp& b) { return a.key() <=> b.key(); }
        friend bool operator== (const Stamp& a, const Stamp& b) { return a.key() == b.key(); }
        bool isNever() const noexcept { return time == 0; }
        bool sameBootAs (const Stamp& other) const noexcept { return boot != 0 && boot == other.boot; }
        // Of another, and so an earlier, boot of the same machine.
        bool earlierBootOf (const Stamp& current) const noexcept
        {
            return machine != 0 && machine == current.machine && boot != 0 && current.boot != 0 && boot != current.boot;
        }

    private:
        std::tuple<const std::int64_t&, const std::uint64_t&, const std::int64_t&, const std::uint64_t&> key() const noexcept
        {
            return std::tie (time, boot, sinceBoot, machine);
        }
    };

    // Reads of the clocks, in microseconds, and who is reading them. The
    // clocks are read on the audio thread too: they must not allocate, lock
    // or block.
    struct Source
    {
        std::function<std::int64_t()> systemMicroseconds;
        std::function<std::int64_t()> bootMicroseconds;
        std::uint64_t boot = 0;
        std::uint64_t machine = 0;
    };

    // The machine's clocks, boot and identity.
    LearnClock();
    // A function left empty reads the machine's clock; a zero identity is
    // read from the machine.
    explicit LearnClock (Source clocks);

    // The one every instance of this process shares.
    static LearnClock& ofProcess();

    // Any thread, the audio thread included (two clock reads and two compare
    // and swaps): the stamp of an action made now, later than every stamp
    // this clock gave or saw before.
    Stamp nextStamp() noexcept;

    // Any thread: a stamp read from the shared file. Every later action of
    // this process outranks it.
    void observe (const Stamp& stamp) noexcept;

    // This process's boot and machine, as its stamps carry them.
    std::uint64_t boot() const noexcept { return source.boot; }
    std::uint64_t machine() const noexcept { return source.machine; }

    // The system clock now.
    std::int64_t systemMicroseconds() const { return source.systemMicroseconds(); }

    LearnClock (const LearnClock&) = delete;
    LearnClock& operator= (const LearnClock&) = delete;

private:
    Source source;
    std::atomic<std::int64_t> latestTime { 0 };
    std::atomic<std::int64_t> latestSeen { 0 };
    // Below every reading, so that the first stamp takes the boot clock's own.
    std::atomic<std::int64_t> latestSinceBoot { -1 };
};

#include "LearnClock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::int64_t machineSystemMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

// Not the monotonic clock: it stops during suspend, which would move every
// later stamp back by the time the machine slept.
std::int64_t machineBootMicroseconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
} // namespace

LearnClock::LearnClock()
    : LearnClock (Source {})
{
}

LearnClock::LearnClock (Source clocks)
    : source (std::move (clocks))
{
    if (! source.systemMicroseconds)
        source.systemMicroseconds = machineSystemMicroseconds;
    if (! source.bootMicroseconds)
        source.bootMicroseconds = machineBootMicroseconds;
}

LearnClock& LearnClock::ofProcess()
{
    static LearnClock clock;
    return clock;
}

LearnClock::Stamp LearnClock::nextStamp() noexcept
{
    const Stamp now = source.bootMicroseconds();
    auto latest = latestStamp.load (relaxed);
    Stamp next = 0;
    do
        next = std::max (now, latest + 1);
    while (! latestStamp.compare_exchange_weak (latest, next, relaxed));
    return next;
}

std::int64_t LearnClock::systemOffset() noexcept
{
    // The system clock read between two reads of the boot clock: a pause in
    // between shows as a gap, and such a reading changes nothing.
    const auto before = source.bootMicroseconds();
    const auto measured = source.systemMicroseconds() - before;
    const bool paused = source.bootMicroseconds() - before > kOffsetNoiseMicroseconds;
    const auto kept = offset.load (relaxed);
    if (kept != kNoOffset && (paused || std::abs (measured - kept) <= kOffsetNoiseMicroseconds))
        return kept;
    offset.store (measured, relaxed);
    return measured;
}

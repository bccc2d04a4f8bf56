#include "LearnClock.h"

#include "FileInput.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

// Taken on the audio thread: no atomic there may hide a lock.
static_assert (std::atomic<std::int64_t>::is_always_lock_free);

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::int64_t machineSystemMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
}

// Not the monotonic clock: it stops during suspend, which would put every
// later stamp of the boot before the ones made by a process that slept less.
std::int64_t machineBootMicroseconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_BOOTTIME, &now);
    constexpr std::int64_t kMicrosecondsPerSecond = 1000000, kNanosecondsPerMicrosecond = 1000;
    return static_cast<std::int64_t> (now.tv_sec) * kMicrosecondsPerSecond + now.tv_nsec / kNanosecondsPerMicrosecond;
}

// A digest of the identity a file of the system holds (a UUID in text), 0
// when there is none. Its bytes are only digested, never taken as text.
std::uint64_t identityIn (std::initializer_list<const char*> paths)
{
    constexpr std::size_t kMaxIdentityBytes = 64;
    for (const auto* path : paths)
    {
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::array<char, kMaxIdentityBytes> bytes {};
        const auto read = ::read (fd, bytes.data(), bytes.size());
        ::close (fd);
        std::size_t size = read > 0 ? static_cast<std::size_t> (read) : 0;
        while (size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == ' '))
            --size;
        if (size > 0)
            return std::max<std::uint64_t> (1, filein::digestOf (bytes.data(), size));
    }
    return 0;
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
    if (source.boot == 0)
        source.boot = identityIn ({ "/proc/sys/kernel/random/boot_id" });
    if (source.machine == 0)
        source.machine = identityIn ({ "/etc/machine-id", "/var/lib/dbus/machine-id" });
}

LearnClock& LearnClock::ofProcess()
{
    static LearnClock clock;
    return clock;
}

LearnClock::Stamp LearnClock::nextStamp() noexcept
{
    const auto system = source.systemMicroseconds();
    const auto sinceBoot = source.bootMicroseconds();

    // 0 means "never": a stamp stays above it even on a clock set before 1970.
    auto latest = latestTime.load (relaxed);
    std::int64_t time = 0;
    do
        time = std::clamp (std::max (system, latest + 1), std::int64_t { 1 }, kLatestTime);
    while (! latestTime.compare_exchange_weak (latest, time, relaxed));

    auto latestBoot = latestSinceBoot.load (relaxed);
    std::int64_t bootTime = 0;
    do
        bootTime = std::max (sinceBoot, latestBoot + 1);
    while (! latestSinceBoot.compare_exchange_weak (latestBoot, bootTime, relaxed));

    return { time, source.boot, bootTime, source.machine, latestSeen.load (relaxed) };
}

void LearnClock::observe (const Stamp& stamp) noexcept
{
    const auto time = std::min (stamp.time, kLatestTime);
    for (auto* latest : { &latestSeen, &latestTime })
    {
        auto known = latest->load (relaxed);
        while (time > known && ! latest->compare_exchange_weak (known, time, relaxed))
        {
        }
    }
}

#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace clp
{
// A bounded ring between exactly one writer thread and one reader at a time:
// no lock, no allocation after construction. The writer publishes a record
// with a release store of its position; the reader acquires it before reading.
template <typename Record, std::size_t Capacity>
class SingleWriterQueue
{
    static_assert (Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    SingleWriterQueue() : records (std::make_unique<Record[]> (Capacity)) {}

    static constexpr std::size_t capacity() noexcept { return Capacity; }

    // Writer only. False, dropping the record, when the queue is full.
    bool push (const Record& record) noexcept
    {
        const auto w = writePos.load (std::memory_order_relaxed);
        if (w - readPos.load (std::memory_order_acquire) >= Capacity)
            return false;
        records[w & (Capacity - 1)] = record;
        writePos.store (w + 1, std::memory_order_release);
        return true;
    }

    // Reader only. False when nothing is waiting.
    bool pop (Record& record) noexcept
    {
        const auto r = readPos.load (std::memory_order_relaxed);
        if (r == writePos.load (std::memory_order_acquire))
            return false;
        record = records[r & (Capacity - 1)];
        readPos.store (r + 1, std::memory_order_release);
        return true;
    }

    std::size_t size() const noexcept
    {
        return writePos.load (std::memory_order_acquire) - readPos.load (std::memory_order_acquire);
    }

private:
    std::unique_ptr<Record[]> records;
    alignas (64) std::atomic<std::size_t> writePos { 0 };
    alignas (64) std::atomic<std::size_t> readPos { 0 };
};
} // namespace clp

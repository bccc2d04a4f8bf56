// The single-writer queue that carries the plug-in's own parameter changes to
// the host: its bound, its order, and one writer against one reader.

#include "SingleWriterQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace
{
struct Record
{
    std::uint32_t index;
    double value;
};

using Queue = clp::SingleWriterQueue<Record, 65536>;

TEST (SingleWriterQueue, HoldsExactlyItsCapacityInOrder)
{
    auto q = std::make_unique<Queue>();
    for (std::uint32_t i = 0; i < 65536; ++i)
        ASSERT_TRUE (q->push ({ i, i * 0.5 }));
    EXPECT_FALSE (q->push ({ 99, 0.0 }));
    EXPECT_EQ (q->size(), 65536u);

    Record r {};
    for (std::uint32_t i = 0; i < 65536; ++i)
    {
        ASSERT_TRUE (q->pop (r));
        ASSERT_EQ (r.index, i);
        ASSERT_EQ (r.value, i * 0.5);
    }
    EXPECT_FALSE (q->pop (r));
}

// Positions run on past the end of the ring: a record written after the
// wrap comes out whole and in order.
TEST (SingleWriterQueue, WrapsAround)
{
    auto q = std::make_unique<Queue>();
    Record r {};
    for (std::uint32_t round = 0; round < 3; ++round)
        for (std::uint32_t i = 0; i < 50000; ++i)
        {
            ASSERT_TRUE (q->push ({ round * 50000 + i, 1.0 }));
            ASSERT_TRUE (q->pop (r));
            ASSERT_EQ (r.index, round * 50000 + i);
        }
    EXPECT_EQ (q->size(), 0u);
}

// One writer thread against one reader: every record arrives once, in order,
// with its value; a full queue only makes the writer try again.
TEST (SingleWriterQueue, OneWriterOneReader)
{
    auto q = std::make_unique<Queue>();
    constexpr std::uint32_t kCount = 1000000;
    // A queue that loses or withholds records fails at this bound instead of
    // leaving both threads waiting; a working one takes well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    std::atomic<bool> givenUp { false };
    std::thread writer ([&] {
        for (std::uint32_t i = 0; i < kCount && ! givenUp.load();)
            if (q->push ({ i, static_cast<double> (i) * 3.0 }))
                ++i;
            else
                std::this_thread::yield();
    });

    std::uint32_t expected = 0;
    bool ordered = true;
    Record r {};
    while (expected < kCount)
    {
        if (! q->pop (r))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                givenUp = true;
                break;
            }
            std::this_thread::yield();
            continue;
        }
        ordered = ordered && r.index == expected && r.value == static_cast<double> (expected) * 3.0;
        ++expected;
    }
    writer.join();
    ASSERT_EQ (expected, kCount) << "records stopped arriving";
    EXPECT_TRUE (ordered);
    EXPECT_FALSE (q->pop (r));
}
} // namespace

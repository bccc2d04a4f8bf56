// No allocation on the audio thread: the chain's processing, its setters, reset
// and the idle flush, with every effect switching, at every block length (even
// longer than prepared), allocate nothing once prepared.

#include "EffectsChain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
// Allocations are counted only while this flag is set, so setup and the final checks are excluded.
// Relaxed ordering is enough because the count is read only after counting stops on the same
// thread.
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };
} // namespace

// This replaces the global allocator for the whole test program. Zero-size requests are rounded up
// to 1 so that a null return from malloc means failure and throws.
void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Every block comes from the malloc above, so both delete forms hand it back to free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
TEST (RealTimeSafety, ProcessingSettersResetAndIdleNeverAllocate)
{
    // The chain is built and prepared for 512 frames before counting starts, so its own buffers
    // are not counted.
    auto chain = std::make_unique<EffectsChain>();
    chain->setFxOn (true);
    chain->prepare (48000.0, 512);
    std::vector<float> left (4096), right (4096);
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (0.0, 1.0);

    counting = true;
    for (int round = 0; round < 200; ++round)
    {
        for (IEffect* e : chain->effectsInOrder())
            e->setEnabled (u (rng) < 0.7);
        chain->setFxOn (u (rng) < 0.9);
        chain->resq.setParams (u (rng), u (rng), u (rng), u (rng), u (rng), u (rng));
        chain->transients.setAmount (static_cast<float> (12.0 * u (rng) - 6.0));
        chain->ensemble.setRateHz (0.1 + u (rng));
        chain->ensemble.setDepthMs (2.3 * u (rng));
        chain->delay.setTimeMode (u (rng) < 0.5, static_cast<int> (2 + 6 * u (rng)));
        chain->delay.setDelayMs (4000.0 * u (rng));
        chain->delay.setRegen (u (rng));
        chain->delay.setMix (u (rng));
        chain->delay.setModDepth (u (rng));
        chain->delay.setSpread (u (rng));
        chain->reverb.setParams (170.0 * u (rng), u (rng), 2.0 * u (rng) - 1.0, u (rng));
        chain->width.setWidth (static_cast<float> (2.0 * u (rng)));
        chain->distortion.setParams (static_cast<int> (6 * u (rng)), u (rng), u (rng), u (rng), u (rng));
        chain->analog.setParams (static_cast<int> (4 * u (rng)), u (rng));

        // Every third round uses a block of up to 4096 frames, well beyond the 512 prepared. The
        // other rounds use 1 to 512 frames.
        const int n = round % 3 == 0 ? 1 + static_cast<int> (4095 * u (rng)) : 1 + static_cast<int> (511 * u (rng));
        // Every fifth round is silent, and every fiftieth round ends with a reset.
        const bool quiet = round % 5 == 4;
        for (int i = 0; i < n; ++i)
            left[static_cast<std::size_t> (i)] = right[static_cast<std::size_t> (i)] = quiet ? 0.0f : static_cast<float> (u (rng) - 0.5);
        chain->processStereo (left.data(), right.data(), n);
        if (round % 50 == 49)
            chain->reset();
    }
    // Long silence: the chain goes idle and flushes every effect.
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    for (IEffect* e : chain->effectsInOrder())
        e->setEnabled (true);
    // With delay mix and regeneration at zero, the 200 blocks of 512 frames (about 2.1 s at 48
    // kHz) that follow should let the chain go idle.
    chain->delay.setMix (0.0);
    chain->delay.setRegen (0.0);
    for (int i = 0; i < 200; ++i)
        chain->processStereo (left.data(), right.data(), 512);
    // Counting stops before the checks, so the test framework's own allocations are never counted.
    counting = false;

    EXPECT_TRUE (chain->isIdle());
    EXPECT_EQ (allocations.load(), 0);
}
} // namespace

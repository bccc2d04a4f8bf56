// The vintage stage keeps what depends only on the amount and shapes equal channels
// once: the output must be the same bits as the stage computed in full for every
// sample and channel.

#include "VintageShape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
// The stage written out per sample, everything recomputed.
float shapeInFull (float x, float a)
{
    const float g = 0.442191f * a;
    const float b = -0.101237f * g;
    const float coshB = std::cosh (b);
    const float slope = g / (coshB * coshB);
    const float tanhB = std::tanh (b);
    const float y = std::tanh (g * (x - 0.101237f)) - tanhB;
    const float w = slope > 0.000001f ? y / slope : x;
    return x + a * (w - x);
}

std::uint32_t bits (float x) { return std::bit_cast<std::uint32_t> (x); }
} // namespace

TEST (VintageShape, SameBitsAsTheFullComputation)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (-1.5f, 1.5f);
    // A smoother heading for 1, a held amount, a change down, zero and the smallest amounts.
    std::vector<float> amounts;
    float a = 0.0f;
    for (int i = 0; i < 2000; ++i)
        amounts.push_back (a = 0.999f * a + 0.001f * 1.0f);
    amounts.insert (amounts.end(), 500, 0.7f);
    amounts.insert (amounts.end(), 500, 0.0f);
    amounts.insert (amounts.end(), { 1e-7f, 1e-3f, 1.0f, 0.25f, 0.25f });

    VintageShape shape;
    int equalPairs = 0;
    for (std::size_t i = 0; i < amounts.size(); ++i)
    {
        const float amount = amounts[i];
        float left = level (random);
        // Every third sample both channels carry the same value, as after a mono voice.
        float right = i % 3 == 0 ? left : level (random);
        if (i % 3 == 0)
            ++equalPairs;
        const float expectedLeft = shapeInFull (left, amount);
        const float expectedRight = shapeInFull (right, amount);
        shape.setAmount (amount);
        shape.applyPair (left, right);
        ASSERT_EQ (bits (left), bits (expectedLeft)) << "sample " << i << " amount " << amount;
        ASSERT_EQ (bits (right), bits (expectedRight)) << "sample " << i << " amount " << amount;
    }
    EXPECT_GT (equalPairs, 1000);

    // Silence stays silence at any amount.
    for (const float amount : { 0.0f, 0.3f, 1.0f })
    {
        shape.setAmount (amount);
        float left = 0.0f, right = 0.0f;
        shape.applyPair (left, right);
        EXPECT_EQ (left, 0.0f);
        EXPECT_EQ (right, 0.0f);
    }
}

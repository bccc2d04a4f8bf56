// The vintage stage keeps what depends only on the amount and shapes equal channels
// once: the output must be the same bits as the stage computed in full for every
// sample and channel.

#include "VintageStage.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The whole stage, amount glide included, against the formula computed per sample.
TEST (VintageStage, GlidesTheAmountAndShapesEverySampleAsTheFormulaSays)
{
    constexpr double rate = 48000.0;
    VintageStage stage;
    stage.target = 0.0f;
    stage.prepare (rate);
    stage.target = 0.8f;

    std::mt19937 random (11);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    constexpr int n = 4800; // 100 ms: five time constants
    std::vector<float> left (n), right (n);
    for (int i = 0; i < n; ++i)
    {
        left[static_cast<std::size_t> (i)] = level (random);
        right[static_cast<std::size_t> (i)] = i % 2 == 0 ? left[static_cast<std::size_t> (i)] : level (random);
    }
    auto outLeft = left, outRight = right;
    // Processed in uneven blocks: the glide runs on across them.
    for (int start = 0, len = 1; start < n; start += len, len = len * 3 % 701 + 1)
    {
        const int m = std::min (len, n - start);
        stage.process (outLeft.data() + start, outRight.data() + start, m);
    }

    const float c = static_cast<float> (std::exp (-1.0 / (0.02 * rate)));
    float amount = 0.0f;
    for (std::size_t i = 0; i < static_cast<std::size_t> (n); ++i)
    {
        amount = c * amount + (1.0f - c) * 0.8f;
        ASSERT_EQ (bits (outLeft[i]), bits (shapeInFull (left[i], amount))) << "sample " << i;
        ASSERT_EQ (bits (outRight[i]), bits (shapeInFull (right[i], amount))) << "sample " << i;
    }
    // 100 ms are five 20 ms time constants: the amount has covered 1 - e^-5 of the way.
    EXPECT_NEAR (stage.current, 0.8 * (1.0 - std::exp (-5.0)), 1e-4);
}

// With the target at 0 and the amount settled, the signal passes untouched; a
// reset makes the amount jump to its target.
TEST (VintageStage, PassesTheSignalWhenOffAndJumpsOnReset)
{
    VintageStage stage;
    stage.prepare (44100.0);
    std::vector<float> left { 0.5f, -0.25f, 0.9f }, right { 0.1f, 0.2f, -0.3f };
    const auto inLeft = left, inRight = right;
    stage.process (left.data(), right.data(), 3);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);

    stage.target = 0.6f;
    stage.reset();
    EXPECT_EQ (stage.current, 0.6f);
    stage.process (left.data(), right.data(), 3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bits (left[i]), bits (shapeInFull (inLeft[i], 0.6f)));
        EXPECT_EQ (bits (right[i]), bits (shapeInFull (inRight[i], 0.6f)));
    }
}

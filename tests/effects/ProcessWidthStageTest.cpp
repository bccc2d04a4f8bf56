// The width stage's mid/side arithmetic.

#include "EffectTestSupport.h"
#include "ProcessWidthStage.h"

#include <gtest/gtest.h>

namespace
{
using namespace fxtest;

// A width setting paired with the factor that the left-minus-right difference should be multiplied
// by.
struct WidthCase
{
    float width;
    float sideGain; // of (L - R)
};

void PrintTo (const WidthCase& c, std::ostream* os) { *os << "width " << c.width << ", side gain " << c.sideGain; }

class Width : public ::testing::TestWithParam<WidthCase>
{
};

// Four frames with mixed signs must keep L + R unchanged while L − R is scaled by the side gain.
// At width 0 the two channels must come out identical.
TEST_P (Width, ScalesTheSideAndKeepsTheMid)
{
    const auto c = GetParam();
    auto stage = preparedOn<ProcessWidthStage> (48000.0);
    stage.setWidth (c.width);
    const float inL[] { 0.5f, -0.25f, 1.0f, 0.0f };
    const float inR[] { 0.25f, 0.75f, -1.0f, 0.5f };
    float l[4], r[4];
    std::copy (inL, inL + 4, l);
    std::copy (inR, inR + 4, r);
    stage.process (l, r, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (l[i] + r[i], inL[i] + inR[i]) << i;
        EXPECT_FLOAT_EQ (l[i] - r[i], c.sideGain * (inL[i] - inR[i])) << i;
        if (c.width == 0.0f)
        {
            EXPECT_EQ (l[i], r[i]) << i;
        }
    }
}

// In every case the expected side gain equals the width, including narrowing (0.5) and widening
// past 1 (2.0).
INSTANTIATE_TEST_SUITE_P (Process, Width, ::testing::Values (WidthCase { 0.0f, 0.0f }, WidthCase { 1.0f, 1.0f }, WidthCase { 2.0f, 2.0f }, WidthCase { 0.5f, 0.5f }),
    [] (const auto& caseInfo) { return "Width" + nameOf (caseInfo.param.width); });
} // namespace

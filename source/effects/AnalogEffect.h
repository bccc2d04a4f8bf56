#pragma once

#include "IEffect.h"

// "Analog": runs inside the chain's twice-the-rate section. Until the
// saturation model arrives it passes the signal through unchanged.
class AnalogEffect : public IEffect
{
public:
    void prepare (double sr, int maxBlock) override
    {
        prepareBase (sr, maxBlock);
        reset();
    }
    void reset() override {}
    const char* name() const override { return "Analog"; }
    void processEffect (float*, float*, int) override {}

    void setParams (int /*mode*/, double /*drive*/) noexcept {}
};

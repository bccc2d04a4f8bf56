#pragma once

#include "IEffect.h"

// "Distortion": runs inside the chain's twice-the-rate section. Until the
// saturation model arrives it passes the signal through unchanged.
class DistortionEffect : public IEffect
{
public:
    // Rate factor of the section the effect runs in; the chain sets 2 before prepare.
    double oversampling = 1.0;

    void prepare (double sr, int maxBlock) override
    {
        prepareBase (sr, maxBlock);
        reset();
    }
    void reset() override {}
    const char* name() const override { return "Distortion"; }
    void processEffect (float*, float*, int) override {}

    void setParams (int /*type*/, double /*drive*/, double /*tone*/, double /*rate*/, double /*crush*/) noexcept {}
};

#pragma once

#include "IEffect.h"

// "Process Width": mid/side width, scaling the side signal by 0..2 (1 leaves the
// image unchanged). The last effect of the chain.
class ProcessWidthStage : public IEffect
{
public:
    void prepare (double sr, int maxBlock) override
    {
        prepareBase (sr, maxBlock);
        reset();
        width = 1.0f;
    }
    void reset() override {}
    const char* name() const override { return "Process Width"; }

    void processEffect (float* left, float* right, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = (left[i] + right[i]) * 0.5f;
            const float s = (left[i] - right[i]) * 0.5f * width;
            left[i] = m + s;
            right[i] = m - s;
        }
    }

    void setWidth (float w) noexcept { width = w; }

private:
    float width = 1.0f;
};

// The saturation effects as the processor hands them their settings.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace prig;

const SaturationBanks::Setting& playing (const SaturationBanks& banks)
{
    return banks.setting (banks.active());
}
} // namespace

// Activation ends with the hand-off: the effects start on the stored type and
// mode at once, with no crossfade from their own defaults.
TEST (SaturationHandOff, ActivationStartsOnTheStoredTypeWithoutACrossfade)
{
    // Type 3 is "Wavefolder", mode 2 "Warm".
    auto p = makeActiveProcessor ({ { "distOn", 1.0f }, { "distType", 3.0f }, { "distAmt", 70.0f }, { "analogOn", 1.0f },
                                      { "analogMode", 2.0f }, { "analogDrive", 30.0f } },
        48000.0, 64);

    const auto& dist = p->effects.distortion.bankState();
    EXPECT_FALSE (p->effects.distortion.isSettling());
    EXPECT_EQ (playing (dist).type, 3);
    EXPECT_NEAR (playing (dist).drive, 0.7, 1e-6);
    const auto& ana = p->effects.analog.bankState();
    EXPECT_FALSE (p->effects.analog.isSettling());
    EXPECT_EQ (playing (ana).type, 2);
    EXPECT_NEAR (playing (ana).drive, 0.3, 1e-6);
}

// "distAmt" and "analogDrive" automated every 64-frame block while a note plays:
// once the automation stops, both effects play its last value within a few
// blocks, and the output stayed finite throughout.
TEST (SaturationHandOff, AutomatedDrivesEndOnTheirLastValues)
{
    auto p = makeActiveProcessor ({ { "fxOn", 1.0f }, { "distOn", 1.0f }, { "distType", 1.0f }, { "analogOn", 1.0f },
                                      { "analogMode", 3.0f } },
        48000.0, 64);

    int blockIndex = 0;
    const auto out = render (*p, 48000, 64, { noteOn (0, 45) }, [&] (int) {
        if (blockIndex < 500)
        {
            const float v = 50.0f + 45.0f * static_cast<float> (std::sin (0.05 * blockIndex));
            setRaw (*p, "distAmt", v);
            setRaw (*p, "analogDrive", 100.0f - v);
        }
        ++blockIndex;
    });
    for (const float x : out.channels[0])
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_FALSE (p->effects.distortion.isSettling());
    EXPECT_FALSE (p->effects.analog.isSettling());
    EXPECT_NEAR (playing (p->effects.distortion.bankState()).drive, raw (*p, "distAmt") / 100.0, 1e-6);
    EXPECT_NEAR (playing (p->effects.analog.bankState()).drive, raw (*p, "analogDrive") / 100.0, 1e-6);
}

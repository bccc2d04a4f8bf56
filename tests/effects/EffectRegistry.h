#pragma once

// Every effect of the chain, for the tests that must hold for each of them. An
// effect joins by adding one entry to the table in EffectRegistry.cpp.

#include "IEffect.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fxtest
{
struct EffectEntry
{
    // Test name (letters and digits only).
    std::string name;
    // A constructed effect, not yet prepared.
    std::function<std::unique_ptr<IEffect>()> make;
    // The chain runs the effect at this multiple of the host rate and block size.
    int rateFactor = 1;
    // Seconds after which silence in gives silence out, at the settings prepare leaves.
    double tailSeconds = 1.0;
    // Time constant of the enable crossfade, in seconds.
    double enableTau = 0.015;
    // Largest output magnitude for full-scale input under random settings (three
    // bands of +18 dB can add up to +54 dB).
    float outputBound = 64.0f;
    // One block's worth of setter calls with random arguments, as the parameter
    // hand-off makes them (every setter, every block), drawn from rng.
    std::function<void (IEffect&, std::mt19937&)> randomise;
};

const std::vector<EffectEntry>& effectRegistry();

// Indices into the registry, for value-parameterised tests.
std::vector<int> registryIndices();
} // namespace fxtest

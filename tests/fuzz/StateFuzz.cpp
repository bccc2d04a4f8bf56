// Fuzz target for host state blocks: any bytes reach restoreState. A refused
// block changes nothing; an accepted one leaves every parameter finite, and
// what is saved then restores to the same bytes (the plug-in never writes a
// state it would refuse).

#include "FuzzSupport.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
juce::MemoryBlock save (OndrixAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::initialise();
    static auto* processor = new OndrixAudioProcessor(); // never torn down (see FuzzSupport.h)
    static auto* other = new OndrixAudioProcessor();
    auto& p = *processor;

    const auto before = fuzzsupport::parameterValues (p);
    const auto savedBefore = save (p);
    if (! p.restoreState (data, static_cast<int> (size)))
    {
        if (fuzzsupport::parameterValues (p) != before || save (p) != savedBefore)
            fuzzsupport::fail ("StateFuzz", "a refused block changed the state");
        return 0;
    }

    for (const float v : fuzzsupport::parameterValues (p))
        if (! std::isfinite (v))
            fuzzsupport::fail ("StateFuzz", "a value that is not finite");

    const auto saved = save (p);
    if (! other->restoreState (saved.getData(), static_cast<int> (saved.getSize())))
        fuzzsupport::fail ("StateFuzz", "the saved state is refused");
    if (save (*other) != saved || fuzzsupport::parameterValues (*other) != fuzzsupport::parameterValues (p))
        fuzzsupport::fail ("StateFuzz", "the saved state restores differently");
    return 0;
}

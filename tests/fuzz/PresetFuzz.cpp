// Fuzz target for preset files: any bytes as a preset file, loaded by the
// preset manager. A refused file changes nothing; an accepted one leaves every
// parameter finite and the global parameters as they were.

#include "FuzzSupport.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::initialise();
    static auto* processor = new OndrixAudioProcessor(); // never torn down (see FuzzSupport.h)
    static const auto file = PresetManager::getPresetDirectory().getChildFile ("Fuzz.xml");
    auto& p = *processor;

    if (! file.replaceWithData (data, size))
        fuzzsupport::fail ("PresetFuzz", "could not write", file.getFullPathName());

    const auto before = fuzzsupport::parameterValues (p);
    if (! p.presetManager.applyPresetFile (file))
    {
        if (fuzzsupport::parameterValues (p) != before)
            fuzzsupport::fail ("PresetFuzz", "a refused file changed the state");
        return 0;
    }

    const auto after = fuzzsupport::parameterValues (p);
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        if (! std::isfinite (after[i]))
            fuzzsupport::fail ("PresetFuzz", "a value that is not finite", params::kParameters[i].id.data());
        if (params::kParameters[i].global && after[i] != before[i])
            fuzzsupport::fail ("PresetFuzz", "a preset changed a global parameter", params::kParameters[i].id.data());
    }
    if (p.apvts.state.getType().toString() != "PARAMETERS")
        fuzzsupport::fail ("PresetFuzz", "the state changed its type");
    return 0;
}

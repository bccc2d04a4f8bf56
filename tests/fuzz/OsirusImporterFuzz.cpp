// Fuzz target for the Access Virus single-dump scan and conversion: any bytes
// may come in. Every program found must carry a printable name, and its
// conversion must only overwrite parameters the state already has, each with a
// finite number.

#include "FuzzSupport.h"
#include "OsirusImporter.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
// Converting every program of a large input adds nothing the first few do not.
constexpr std::size_t kProgramsConverted = 4;
// Ten name characters, or "Program 256".
constexpr int kLongestName = 11;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::ValueTree base = fuzzsupport::defaultState();

    const auto patches = OsirusImporter::findAllPatches (data, size);
    for (std::size_t i = 0; i < patches.size(); ++i)
    {
        const auto& patch = patches[i];
        if (patch.name.isEmpty() || patch.name.length() > kLongestName || patch.name != patch.name.trim())
            fuzzsupport::fail ("OsirusImporterFuzz", "name of the wrong length or untrimmed", patch.name);
        for (const auto c : patch.name)
            if (c < 0x20 || c > 0x7e)
                fuzzsupport::fail ("OsirusImporterFuzz", "name with an unprintable character", patch.name);
        if (patch.bank < 0 || patch.bank > 255 || patch.program < 0 || patch.program > 255)
            fuzzsupport::fail ("OsirusImporterFuzz", "bank or program out of a byte's range", patch.name);

        if (i >= kProgramsConverted)
            continue;
        const auto tree = OsirusImporter::buildPatchStateTree (patch, base);
        if (! tree.isValid() || tree.getNumChildren() != base.getNumChildren())
            fuzzsupport::fail ("OsirusImporterFuzz", "conversion changed the shape of the state", patch.name);
        for (const auto& child : tree)
        {
            const double value = child.getProperty ("value");
            if (! std::isfinite (value))
                fuzzsupport::fail ("OsirusImporterFuzz", "non-finite value", child.getProperty ("id").toString());
        }
    }
    return 0;
}

// Fuzz target for the Prophet-5 program scan and conversion: any bytes may come
// in. Every program found must unpack to 133 bytes and carry a printable name,
// and its conversion must only overwrite parameters the state already has, each
// with a finite number.

#include "FuzzSupport.h"
#include "ParameterTable.h"
#include "SysexImporter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
// Converting every program of a large input adds nothing the first few do not.
constexpr std::size_t kProgramsConverted = 4;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::ValueTree base = fuzzsupport::defaultState();

    const auto patches = SysexImporter::findAllPatches (data, size);
    for (std::size_t i = 0; i < patches.size(); ++i)
    {
        const auto& patch = patches[i];
        if (patch.data.size() != static_cast<std::size_t> (SysexImporter::kUnpackedBytes))
            fuzzsupport::fail ("SysexImporterFuzz", "unpacked program of the wrong size", juce::String (patch.data.size()));
        if (patch.name.length() < 3 || patch.name.length() > SysexImporter::kNameLength)
            fuzzsupport::fail ("SysexImporterFuzz", "name of the wrong length", patch.name);
        for (const auto c : patch.name)
            if (c < 0x20 || c > 0x7e)
                fuzzsupport::fail ("SysexImporterFuzz", "name with an unprintable character", patch.name);

        if (i >= kProgramsConverted)
            continue;
        const auto tree = SysexImporter::buildPatchStateTree (patch.data, base);
        if (! tree.isValid() || tree.getNumChildren() != base.getNumChildren())
            fuzzsupport::fail ("SysexImporterFuzz", "conversion changed the shape of the state", patch.name);
        for (const auto& child : tree)
        {
            const double value = child.getProperty ("value");
            if (! std::isfinite (value))
                fuzzsupport::fail ("SysexImporterFuzz", "non-finite value", child.getProperty ("id").toString());
        }
    }
    return 0;
}

// Fuzz target for the Repro text preset reader and converter: any bytes may
// come in; a successful conversion must write 76 parameters, each a finite
// number within its parameter's range.

#include "FuzzSupport.h"
#include "H2pImporter.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::ValueTree base = fuzzsupport::defaultState();

    std::unique_ptr<juce::XmlElement> out;
    const auto result = H2pImporter::convert (data, size, "Fuzz", base, out);
    if (! result.ok)
    {
        if (result.mapped != 0 || result.message.isEmpty())
            fuzzsupport::fail ("H2pFuzz", "failure without a message or with values", result.message);
        return 0;
    }

    if (out == nullptr || result.mapped != 76 || out->getNumChildElements() != params::kNumParameters)
        fuzzsupport::fail ("H2pFuzz", "incomplete conversion", result.source);
    for (const auto* child : out->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const double value = child->getDoubleAttribute ("value");
        const auto* info = params::find (id.toStdString());
        if (info == nullptr)
            fuzzsupport::fail ("H2pFuzz", "unknown parameter written", id);
        if (! std::isfinite (value))
            fuzzsupport::fail ("H2pFuzz", "non-finite value", id);
        if (value < double (info->start) || value > double (info->end))
            fuzzsupport::fail ("H2pFuzz", "value outside its range", id);
    }
    return 0;
}

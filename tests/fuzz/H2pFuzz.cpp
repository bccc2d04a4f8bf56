// Fuzz target for the Repro text preset reader and converter: any bytes may
// come in; a successful conversion must write 76 parameters, each a finite
// number within its parameter's range.

#include "H2pImporter.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The state a conversion starts from: every parameter at its default.
juce::ValueTree defaultState()
{
    juce::ValueTree state ("PARAMETERS");
    for (const auto& info : params::kParameters)
        state.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (info.id.data()) },
                                                        { "value", double (info.defaultValue) } }),
                           nullptr);
    return state;
}

[[noreturn]] void fail (const char* what, const juce::String& id)
{
    std::fprintf (stderr, "[H2pFuzz] %s: %s\n", what, id.toRawUTF8());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::ValueTree base = defaultState();

    std::unique_ptr<juce::XmlElement> out;
    const auto result = H2pImporter::convert (data, size, "Fuzz", base, out);
    if (! result.ok)
    {
        if (result.mapped != 0 || result.message.isEmpty())
            fail ("failure without a message or with values", result.message);
        return 0;
    }

    if (out == nullptr || result.mapped != 76 || out->getNumChildElements() != params::kNumParameters)
        fail ("incomplete conversion", result.source);
    for (const auto* child : out->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const double value = child->getDoubleAttribute ("value");
        const auto* info = params::find (id.toStdString());
        if (info == nullptr)
            fail ("unknown parameter written", id);
        if (! std::isfinite (value))
            fail ("non-finite value", id);
        if (value < double (info->start) || value > double (info->end))
            fail ("value outside its range", id);
    }
    return 0;
}

#pragma once

// What the fuzz targets share: for those that build a processor, a private
// HOME (the processor seeds and reads a preset folder there) and the JUCE
// environment, both set up once per process; for the importers, the state a
// conversion starts from; for all, a failed check that stops the run.

#include "ParameterTable.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fuzzsupport
{
// A HOME of the process's own (inside the one the test gives, when set), kept
// for the process's life.
inline void usePrivateHome()
{
    static const bool done = [] {
        const char* base = std::getenv ("HOME");
        const auto parent = base != nullptr && *base != '\0' ? juce::File (base)
                                                             : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto home = parent.getChildFile ("fuzz-home-" + juce::String (::getpid()));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    (void)done;
}

// Never torn down: at exit the framework's own statics may already be gone,
// and objects kept alive by a static pointer are not leaks.
inline void initialise()
{
    usePrivateHome();
    static const auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    (void)juceInit;
}

// A parameter state with every parameter at its default, as the store writes it.
inline juce::ValueTree defaultState()
{
    juce::ValueTree state ("PARAMETERS");
    for (const auto& info : params::kParameters)
        state.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (info.id.data()) },
                                                         { "value", double (info.defaultValue) } }),
            nullptr);
    return state;
}

// Every parameter's raw value, in the table's order, of a processor with a
// parameter store "apvts".
template <typename Processor>
std::vector<float> parameterValues (Processor& processor)
{
    std::vector<float> out;
    for (const auto& info : params::kParameters)
        out.push_back (processor.apvts.getRawParameterValue (info.id.data())->load());
    return out;
}

[[noreturn]] inline void fail (const char* target, const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "[%s] %s %s\n", target, what, detail.toRawUTF8());
    std::abort();
}
} // namespace fuzzsupport

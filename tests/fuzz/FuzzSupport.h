#pragma once

// What every fuzz target that builds a processor needs: a private HOME (the
// processor seeds and reads a preset folder there) and the JUCE environment,
// both set up once per process; and a failed check that stops the run.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace fuzzsupport
{
// A HOME of the process's own (inside the one the test gives, when set), kept
// for the process's life.
inline void usePrivateHome()
{
    static const bool done = []
    {
        const char* base = std::getenv ("HOME");
        const auto parent = base != nullptr && *base != '\0' ? juce::File (base)
                                                              : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto home = parent.getChildFile ("fuzz-home-" + juce::String (::getpid()));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    (void) done;
}

// Never torn down: at exit the framework's own statics may already be gone,
// and objects kept alive by a static pointer are not leaks.
inline void initialise()
{
    usePrivateHome();
    static const auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInit;
}

[[noreturn]] inline void fail (const char* target, const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "[%s] %s %s\n", target, what, detail.toRawUTF8());
    std::abort();
}
} // namespace fuzzsupport

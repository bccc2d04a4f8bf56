// Fuzz target for "MIDI Learn.csv": any bytes as the file. Loading binds only
// valid controllers to valid parameters; after a change is written into it, the
// file loads to the map the instance holds.

#include "LearnFuzzRig.h"
#include "MidiLearn.h"
#include "ParameterLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <array>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& [processor, apvts, relay, folder] = fuzzsupport::learnRig ("midilearn");
    const auto csv = folder.getChildFile (MidiLearn::kFileName);
    if (! csv.replaceWithData (data, size))
        fuzzsupport::fail ("MidiLearnFuzz", "could not write", csv.getFullPathName());

    // The diagnostics of bad rows are expected: keep them out of the log.
    std::fflush (stderr);
    const int savedStderr = ::dup (2);
    const int devNull = ::open ("/dev/null", O_WRONLY);
    ::dup2 (devNull, 2);
    ::close (devNull);

    std::array<int, MidiLearn::kNumControllers> first {};
    {
        MidiLearn learn (apvts, relay);
        learn.load (csv);
        for (std::size_t c = 0; c < first.size(); ++c)
        {
            first[c] = learn.ccMap[c].load();
            if (first[c] < -1 || first[c] >= params::kNumParameters)
                fuzzsupport::fail ("MidiLearnFuzz", "a binding to no parameter");
        }
        // A change written into the fuzzed file: the first parameter forgotten.
        learn.forgetParameter (learn.parameterId (0));
        for (auto& index : first)
            index = index == 0 ? -1 : index;
        if (! learn.save())
            fuzzsupport::fail ("MidiLearnFuzz", "could not write", csv.getFullPathName());
        for (std::size_t c = 0; c < first.size(); ++c)
            if (learn.ccMap[c].load() != first[c])
                fuzzsupport::fail ("MidiLearnFuzz", "the written map differs from the instance's");
    }
    {
        MidiLearn again (apvts, relay);
        again.load (csv);
        for (std::size_t c = 0; c < first.size(); ++c)
            if (again.ccMap[c].load() != first[c])
                fuzzsupport::fail ("MidiLearnFuzz", "the written file loads differently");
    }

    std::fflush (stderr);
    ::dup2 (savedStderr, 2);
    ::close (savedStderr);
    return 0;
}

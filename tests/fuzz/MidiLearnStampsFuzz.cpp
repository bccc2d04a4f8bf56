// Fuzz target for the stamps MIDI learn keeps in ".MIDI Learn.csv.lock": any
// bytes as that file beside a fixed "MIDI Learn.csv". A second line reading
// "file *" becomes the line that ties the stamps to the bindings file's bytes,
// so that the rest of the record is read. Whatever the record holds, loading
// binds only valid controllers to valid parameters, and a Clear All made after
// it stands: in the file, in the instance and in a fresh instance.

#include "FileInput.h"
#include "LearnFuzzRig.h"
#include "LearnClock.h"
#include "MidiLearn.h"
#include "ParameterLayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace
{
constexpr std::string_view kBindings = "cc,parameter\r\n5,cutoff\r\n7,distAmt\r\n";
constexpr std::string_view kAnyDigest = "file *";

std::string withDigest (std::string record)
{
    const auto firstEnd = record.find ('\n');
    if (firstEnd == std::string::npos || record.compare (firstEnd + 1, kAnyDigest.size() + 1, std::string (kAnyDigest) + "\n") != 0)
        return record;
    char hex[16] {};
    const auto end = std::to_chars (hex, hex + sizeof (hex), filein::digestOf (kBindings.data(), kBindings.size()), 16).ptr;
    return record.replace (firstEnd + 1, kAnyDigest.size(), "file " + std::string (hex, end));
}

bool anyBound (const MidiLearn& learn)
{
    for (const auto& entry : learn.ccMap)
        if (entry.load() >= 0)
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& [processor, apvts, relay, folder] = fuzzsupport::learnRig ("midilearn-stamps");
    const auto csv = folder.getChildFile (MidiLearn::kFileName);
    const auto lockFile = folder.getChildFile (".MIDI Learn.csv.lock");
    const auto record = withDigest (std::string (reinterpret_cast<const char*> (data), size));
    if (! csv.replaceWithData (kBindings.data(), kBindings.size()) || ! lockFile.replaceWithData (record.data(), record.size()))
        fuzzsupport::fail ("MidiLearnStampsFuzz", "could not write", folder.getFullPathName());

    // A process of its own for each input: what one record made the clock see
    // stays with it.
    LearnClock clock;
    {
        MidiLearn learn (apvts, relay, clock);
        learn.load (csv);
        for (const auto& entry : learn.ccMap)
            if (entry.load() < -1 || entry.load() >= params::kNumParameters)
                fuzzsupport::fail ("MidiLearnStampsFuzz", "a binding to no parameter");
        learn.clearAll();
        if (! learn.save())
            fuzzsupport::fail ("MidiLearnStampsFuzz", "could not write", csv.getFullPathName());
        if (anyBound (learn))
            fuzzsupport::fail ("MidiLearnStampsFuzz", "a Clear All did not stand in the instance");
    }
    MidiLearn again (apvts, relay, clock);
    again.load (csv);
    if (anyBound (again))
        fuzzsupport::fail ("MidiLearnStampsFuzz", "a Clear All did not stand in the file");
    return 0;
}

#pragma once

// The preset folder every instance of a test process seeds and reads under
// HOME, and the MIDI-learn file the instances share there.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace ctest
{
inline juce::File presetFolder()
{
    return juce::File (std::getenv ("HOME")).getChildFile (".config/Audio/Presets/Brannick/Tarnwell");
}

// The shared MIDI-learn file, written for one test and put back afterwards
// (an instance writes its learns when it goes: destroy it first).
class LearnFile
{
public:
    explicit LearnFile (const juce::String& rows)
        : file (presetFolder().getChildFile ("MIDI Learn.csv")), existed (file.existsAsFile())
    {
        if (existed)
            previous = file.loadFileAsString();
        file.getParentDirectory().createDirectory();
        written = file.replaceWithText ("cc,parameter\n" + rows);
    }
    ~LearnFile()
    {
        if (existed)
            file.replaceWithText (previous);
        else
            file.deleteFile();
    }
    LearnFile (const LearnFile&) = delete;
    LearnFile& operator= (const LearnFile&) = delete;

    bool written = false;

private:
    juce::File file;
    bool existed;
    juce::String previous;
};
} // namespace ctest

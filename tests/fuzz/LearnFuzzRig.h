#pragma once

// What the MIDI-learn fuzz targets share: a parameter store and a relay for
// the process's life, and a folder of the target's own for the file.

#include "FuzzSupport.h"
#include "MinimalProcessor.h"
#include "ParameterLayout.h"
#include "ParameterRelay.h"

namespace fuzzsupport
{
struct LearnRig
{
    testing_support::MinimalProcessor processor;
    juce::AudioProcessorValueTreeState apvts { processor, nullptr, "PARAMETERS", params::createLayout() };
    bk::ParameterRelay relay { processor.getParameters() };
    juce::File folder;
};

// Made at the first call, with the folder under the private HOME; never torn
// down (see FuzzSupport.h).
inline LearnRig& learnRig (const char* folderName)
{
    initialise();
    static auto& rig = [folderName]() -> LearnRig& {
        auto& made = *new LearnRig();
        made.folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (folderName);
        made.folder.createDirectory();
        return made;
    }();
    return rig;
}
} // namespace fuzzsupport

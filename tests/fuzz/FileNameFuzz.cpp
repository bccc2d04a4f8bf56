// Fuzz target for file names: any bytes (but "/" and zero, which no name can
// hold) as the name of a preset and of a bank in the preset folder. Whatever
// the bytes, the listings show the name as well-formed UTF-8, and the shown
// name loads that very file.

#include "FuzzSupport.h"
#include "PluginProcessor.h"
#include "Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kMaxNameBytes = 200; // with ".xml", within the 255 a name may hold

void writeText (const std::string& path, const char* text)
{
    std::FILE* out = std::fopen (path.c_str(), "wb");
    if (out == nullptr)
        fuzzsupport::fail ("FileNameFuzz", "could not write", juce::String (path.size()) + " bytes of path");
    std::fputs (text, out);
    std::fclose (out);
}

void expectLoads (OndrixAudioProcessor& p, const juce::String& bank, const juce::String& name, float cutoff)
{
    if (! utf8text::isWellFormed (name.toStdString()) || ! utf8text::isWellFormed (bank.toStdString()))
        fuzzsupport::fail ("FileNameFuzz", "a listed name that is not UTF-8");
    p.apvts.getParameter ("cutoff")->setValueNotifyingHost (0.5f);
    if (! p.presetManager.loadPresetFromBank (bank, name))
        fuzzsupport::fail ("FileNameFuzz", "a listed preset does not load", name);
    if (p.apvts.getRawParameterValue ("cutoff")->load() != cutoff)
        fuzzsupport::fail ("FileNameFuzz", "the listed name loads another file", name);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::initialise();
    static auto* processor = new OndrixAudioProcessor(); // never torn down (see FuzzSupport.h)
    auto& p = *processor;
    auto& manager = p.presetManager;
    static const auto rootPath = PresetManager::getPresetDirectory().getFullPathName().toStdString();
    static const auto banksBefore = manager.getAllBankNames();

    std::string name;
    for (std::size_t i = 0; i < size && name.size() < kMaxNameBytes; ++i)
        if (data[i] != '/' && data[i] != 0)
            name += static_cast<char> (data[i]);
    if (name.empty() || name == "." || name == "..")
        return 0;

    // A preset without a bank: the only one the folder holds.
    const auto loose = rootPath + "/" + name + ".xml";
    writeText (loose.c_str(), "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.25\"/></PARAMETERS>");
    const auto presets = manager.getAllPresetNames();
    if (presets.size() != 1)
        fuzzsupport::fail ("FileNameFuzz", "a preset without a bank is not listed once");
    expectLoads (p, {}, presets[0], 0.25f);
    ::unlink (loose.c_str());

    // A bank of that name, beside the factory banks.
    const auto folder = rootPath + "/" + name;
    if (::mkdir (folder.c_str(), 0755) == 0)
    {
        writeText (folder + "/p.xml", "<PARAMETERS><PARAM id=\"cutoff\" value=\"0.75\"/></PARAMETERS>");
        const auto banks = manager.getAllBankNames();
        if (banks.size() != banksBefore.size() + 1)
            fuzzsupport::fail ("FileNameFuzz", "a bank is not listed once");
        for (const auto& bank : banks)
        {
            if (banksBefore.contains (bank))
                continue;
            if (manager.getPatchNamesInBank (bank) != juce::StringArray ("p"))
                fuzzsupport::fail ("FileNameFuzz", "a bank's preset is not listed", bank);
            expectLoads (p, bank, "p", 0.75f);
        }
        ::unlink ((folder + "/p.xml").c_str());
        ::rmdir (folder.c_str());
    }
    return 0;
}

#include "PresetManager.h"

#include "FileInput.h"
#include "ImportFormat.h"
#include "OsirusImporter.h"
#include "ParameterTable.h"
#include "SysexImporter.h"
#include "XmlInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace presetimport
{
namespace
{
// Tried in order; the first format that reads the file imports it.
const Format kFormats[] {
    { isReproPreset, readReproPreset },
    { isVirusDump, readVirusDump },
    { isSysexFile, readProphetDump },
    { anyFile, readOwnPreset }, // last: whatever no other format takes
};

// Every neutral id names a parameter, once.
constexpr bool neutralIdsAreDistinctParameters()
{
    const auto& ids = PresetManager::kImportNeutralIds;
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (params::find (ids[i]) == nullptr)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view (ids[i]) == ids[j])
                return false;
    }
    return true;
}
static_assert (neutralIdsAreDistinctParameters());

constexpr const char* kSysexExtension = ".syx";
constexpr const char* kPresetExtension = ".xml";
constexpr const char* kCannotBuild = "Could not build a preset from that patch.";
// For a patch or bank whose own name gives no usable file name.
constexpr const char* kFallbackPresetName = "Imported Preset";
constexpr const char* kFallbackBankName = "Imported Bank";
// Bank files are numbered in file order: "007 Brass Lead.xml".
constexpr int kBankNumberDigits = 3;
constexpr int kFirstVirusBank = 1;
constexpr int kLastLetteredVirusBank = 4;

// A document already in memory: every build call hands out a copy.
std::function<std::unique_ptr<juce::XmlElement>()> documentBuilder (std::unique_ptr<juce::XmlElement> document)
{
    std::shared_ptr<const juce::XmlElement> shared (std::move (document));
    return [shared] { return shared != nullptr ? std::make_unique<juce::XmlElement> (*shared) : nullptr; };
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::ValueTree& tree)
{
    return tree.isValid() ? tree.createXml() : nullptr;
}

// Our own preset document from a file's bytes, through the one checked reader
// of outside XML: root "PARAMETERS" in any letter case, one finite value per
// parameter.
std::unique_ptr<juce::XmlElement> readOwnPresetDocument (const juce::MemoryBlock& bytes)
{
    return xmlin::readParameterDocument (bytes.getData(), bytes.getSize()).document;
}
} // namespace

//==============================================================================
bool Source::startsWith (const unsigned char* signature, std::size_t length) const
{
    return bytes.getSize() >= length && std::equal (signature, signature + length, static_cast<const unsigned char*> (bytes.getData()));
}

bool isVirusDump (const Source& source)
{
    return filein::hasExtension (source.file, kSysexExtension)
           && source.startsWith (OsirusImporter::kFileSignature.data(), OsirusImporter::kFileSignature.size());
}

Reading readVirusDump (const Source& source)
{
    Reading reading;
    auto patches = std::make_shared<const std::vector<OsirusImporter::ParsedPatch>> (
        OsirusImporter::findAllPatches (source.bytes.getData(), source.bytes.getSize()));
    if (patches->empty())
    {
        reading.failure = source.fileName() + " contains no recognised Access Virus Single Dump.";
        return reading;
    }

    const auto base = std::make_shared<const juce::ValueTree> (source.manager.neutralImportBase());
    for (std::size_t i = 0; i < patches->size(); ++i)
        reading.patches.push_back ({ (*patches)[i].name, [patches, base, i] {
                                        return documentOf (OsirusImporter::buildPatchStateTree ((*patches)[i], *base));
                                    } });

    // The short form carries the bank it came from: banks 1-4 are A-D.
    const auto& first = patches->front();
    reading.bankBaseName = ! first.isLongForm && first.bank >= kFirstVirusBank && first.bank <= kLastLetteredVirusBank
                               ? "Bank " + juce::String::charToString (static_cast<juce::juce_wchar> ('A' + first.bank - kFirstVirusBank))
                               : source.baseName();
    reading.bankFailure = "No patches could be written from " + source.fileName() + ".";
    return reading;
}

bool isSysexFile (const Source& source)
{
    return filein::hasExtension (source.file, kSysexExtension);
}

Reading readProphetDump (const Source& source)
{
    Reading reading;
    auto patches = std::make_shared<const std::vector<SysexImporter::ParsedPatch>> (
        SysexImporter::findAllPatches (source.bytes.getData(), source.bytes.getSize()));
    if (patches->empty())
    {
        reading.failure = source.fileName() + " contains no Prophet-5 patch dumps.";
        return reading;
    }

    const auto base = std::make_shared<const juce::ValueTree> (source.manager.neutralImportBase());
    for (std::size_t i = 0; i < patches->size(); ++i)
        reading.patches.push_back ({ (*patches)[i].name, [patches, base, i] {
                                        return documentOf (SysexImporter::buildPatchStateTree ((*patches)[i].data, *base));
                                    } });
    reading.bankBaseName = source.baseName();
    reading.bankFailure = "Could not write any patches from " + source.fileName() + ".";
    return reading;
}

bool anyFile (const Source&)
{
    return true;
}

Reading readOwnPreset (const Source& source)
{
    Reading reading;
    auto document = readOwnPresetDocument (source.bytes);
    if (document == nullptr)
    {
        reading.failure = source.fileName() + " isn't a OndrixClone preset file (expected a \"" + xmlin::kParameterRootTag + "\" XML root).";
        return reading;
    }
    // Root attributes ("vxEnvLaw" among them) travel unchanged.
    reading.patches.push_back ({ source.baseName(), documentBuilder (std::move (document)) });
    return reading;
}

//==============================================================================
namespace
{
// Reads the whole file unless it is larger than limit. False only when it is
// too large; a file that cannot be read, or is no regular file (a named pipe is
// never waited for), gives no bytes, as an empty file would.
bool readWholeFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes)
{
    auto contents = filein::read (file, static_cast<std::size_t> (limit));
    bytes = std::move (contents.bytes);
    return contents.status != filein::Status::tooLarge;
}

// What is written of a converted or imported document: no global parameters,
// one child per parameter, and no value that is not a finite number (that
// parameter then keeps the current value when the preset is loaded).
void prepareForWriting (juce::XmlElement& document)
{
    PresetManager::stripGlobalParams (document);
    xmlin::reduceParameterChildren (document);
}

// The entry called fileName directly inside folder, or an empty File when the
// name would not stay inside it. Joined as text: getChildFile would read "."
// and ".." as steps and a leading "~" as a home folder.
juce::File entryIn (const juce::File& folder, const juce::String& fileName)
{
    if (folder == juce::File() || fileName.isEmpty() || fileName == "." || fileName == "..")
        return {};
    const juce::File entry (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    return entry.getParentDirectory() == folder ? entry : juce::File();
}

// A name whose legal file name stays a file name of its own folder.
bool usableName (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name);
    return name.trim().isNotEmpty() && legal.isNotEmpty() && legal != "." && legal != "..";
}

// The first of base, base (2), base (3) ... that is neither listed in taken nor
// present on disk (whatever its legal file name collapses to). The base is cut
// so that the suffix survives the file-name length limit. Empty when no free
// name turns up within a bound.
template <typename IsFreeOnDisk>
juce::String freeName (const juce::StringArray& taken, const juce::String& base, IsFreeOnDisk&& isFreeOnDisk)
{
    constexpr int kMaxTries = 10000;
    if (! taken.contains (base) && isFreeOnDisk (base))
        return base;
    for (int n = 2; n < kMaxTries; ++n)
    {
        const auto candidate = withNumberSuffix (base, n);
        if (! taken.contains (candidate) && isFreeOnDisk (candidate))
            return candidate;
    }
    return {};
}

} // namespace

void writeSinglePreset (const Patch& patch, PresetManager::ImportResult& result, const PresetManager& manager)
{
    result.total = 1;
    auto document = patch.build();
    if (document == nullptr)
    {
        result.message = kCannotBuild;
        return;
    }
    prepareForWriting (*document);

    const auto base = usableName (patch.name) ? patch.name : juce::String (kFallbackPresetName);
    const auto name = freeName (manager.getAllPresetNames(), base, [] (const juce::String& candidate) {
        // Free means nothing at all there, not even a link that leads nowhere.
        const auto file = PresetManager::presetFile (candidate);
        return file != juce::File() && ! filein::anythingAt (file);
    });

    if (name.isEmpty() || ! PresetManager::writeNewPresetFile (*document, PresetManager::presetFile (name)))
    {
        result.message = "Could not write " + (name.isEmpty() ? base : name) + kPresetExtension + " to the presets folder.";
        return;
    }
    result.ok = true;
    result.count = 1;
}

void writeBank (const Reading& reading, const juce::File& sourceFile, PresetManager::ImportResult& result,
    const PresetManager& manager, int maxPatches)
{
    const auto base = usableName (reading.bankBaseName) ? reading.bankBaseName : juce::String (kFallbackBankName);
    const auto bank = freeName (manager.getAllBankNames(), base, [] (const juce::String& candidate) {
        const auto folder = PresetManager::getBankFolder (candidate);
        return folder != juce::File() && folder != PresetManager::getPresetDirectory() && ! filein::anythingAt (folder);
    });

    const auto folder = bank.isEmpty() ? juce::File() : PresetManager::getBankFolder (bank);
    result.total = static_cast<int> (reading.patches.size());
    // The name was free on disk, so the folder is ours.
    const bool created = folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory();
    result.bankName = bank;

    if (created)
    {
        int position = 0;
        for (const auto& patch : reading.patches)
        {
            if (position >= maxPatches)
                break;
            // Every patch takes its number, also one that cannot be built.
            ++position;
            auto document = patch.build();
            if (document == nullptr)
                continue;
            prepareForWriting (*document);
            const auto fileName = juce::String (position).paddedLeft ('0', kBankNumberDigits) + " "
                                  + juce::File::createLegalFileName (patch.name) + kPresetExtension;
            if (PresetManager::writeNewPresetFile (*document, entryIn (folder, fileName)))
                ++result.count;
        }
    }

    result.ok = result.count > 0;
    if (! result.ok)
    {
        result.message = reading.bankFailure;
        // Only the folder made here, and only while it is empty (deleteFile
        // removes no folder that holds anything). Listed as bytes: a name in it
        // need not be UTF-8, which the framework's listing misreads.
        if (created && filein::entriesOf (folder).empty())
            folder.deleteFile();
    }
    else if (result.count < result.total)
    {
        result.message = "Imported " + juce::String (result.count) + " of " + juce::String (result.total)
                         + " patches from " + filein::fileName (sourceFile) + " into the \"" + bank + "\" bank.";
    }
}
} // namespace presetimport

//==============================================================================
PresetManager::ImportResult PresetManager::importPresetFile (const juce::File& file)
{
    using namespace presetimport;
    ImportResult result;

    juce::MemoryBlock bytes;
    if (! readWholeFile (file, kMaxImportFileBytes, bytes))
    {
        result.message = filein::fileName (file) + " is too large to import: preset files and patch dumps are far smaller than "
                         + juce::String (kMaxImportFileBytes / (1024 * 1024)) + " MB.";
        return result;
    }

    const Source source { file, bytes, *this };
    Reading reading;
    for (const auto& format : kFormats)
    {
        if (format.reads (source))
        {
            reading = format.read (source);
            break;
        }
    }

    if (reading.patches.empty())
    {
        result.message = reading.failure;
        return result;
    }

    if (reading.patches.size() == 1)
        writeSinglePreset (reading.patches.front(), result, *this);
    else
        writeBank (reading, file, result, *this);

    if (result.count > 0)
        notifyStateChanged();
    return result;
}

juce::ValueTree PresetManager::neutralImportBase() const
{
    auto base = store.copyState();
    for (const char* id : kImportNeutralIds)
    {
        if (auto* parameter = store.getParameter (id))
            bakeParamIntoTree (base, id, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        else
            std::fprintf (stderr, "[PresetManager] BUG: kImportNeutralIds names unknown parameter '%s'\n", id);
    }
    return base;
}

juce::String PresetManager::importOutcomeText (const juce::File& file, const ImportResult& result)
{
    if (result.ok && result.message.isEmpty())
        return "Imported \"" + filein::fileNameWithoutExtension (file) + "\".";
    return result.message;
}

safefile::Outcome PresetManager::writeNewPresetFile (const juce::XmlElement& document, const juce::File& file,
    safefile::Durability durability)
{
    // The default text form: declaration, two-space indent, line wrap 60, CR LF.
    const auto text = document.toString (juce::XmlElement::TextFormat());
    const char* utf8 = text.toRawUTF8();
    return safefile::writeNew (file, utf8, std::strlen (utf8), durability);
}

// The import format of Repro-1 and Repro-5 text presets: one ".h2p" file is one
// preset, named after the file.

#include "H2pImporter.h"
#include "ImportFormat.h"

#include <algorithm>
#include <memory>

namespace presetimport
{
bool isReproPreset (const Source& source)
{
    return filein::hasExtension (source.file, ".h2p");
}

Reading readReproPreset (const Source& source)
{
    Reading reading;
    std::unique_ptr<juce::XmlElement> document;
    // The same bound as a conversion straight from the file.
    const auto size = std::min (source.bytes.getSize(), H2pImporter::kMaxFileBytes);
    const auto result = H2pImporter::convert (source.bytes.getData(), size, source.baseName(),
        source.manager.neutralImportBase(), document);
    if (! result.ok || document == nullptr)
    {
        reading.failure = result.message;
        return reading;
    }

    std::shared_ptr<const juce::XmlElement> shared (std::move (document));
    reading.patches.push_back ({ source.baseName(), [shared] { return std::make_unique<juce::XmlElement> (*shared); } });
    return reading;
}
} // namespace presetimport

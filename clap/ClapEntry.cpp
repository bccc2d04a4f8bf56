// The module's one exported symbol, its factory and the plug-in descriptor.

#include "PluginInstance.h"
#include "abi/clap.h"

#include <cstring>

namespace
{
const char* const kFeatures[] { "instrument", "synthesizer", "mono", "analog", nullptr };

const clap_plugin_descriptor_t kDescriptor {
    CLAP_VERSION_INIT,
    "com.brannick.tarnwell",
    "Tarnwell",
    "BRANNICK",
    "",
    "",
    "",
    "1.0.0",
    "Tarnwell",
    kFeatures,
};

uint32_t factoryCount (const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version)
        || std::strcmp (pluginId, kDescriptor.id) != 0)
        return nullptr;
    // Owned by the host from here on; its destroy call deletes it.
    return (new clp::PluginInstance (host, &kDescriptor))->plugin();
}

const clap_plugin_factory_t kFactory { factoryCount, factoryDescriptor, factoryCreate };

// Nothing to set up per module: the framework starts with the first instance.
bool entryInit (const char*) { return true; }
void entryDeinit() {}

const void* entryGetFactory (const char* factoryId)
{
    return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    entryInit,
    entryDeinit,
    entryGetFactory,
};

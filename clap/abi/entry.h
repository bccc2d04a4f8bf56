// Plug-in ABI: the one symbol a module exports, "clap_entry".
#pragma once

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    // Once after loading, with the module's path; false stops the host using it.
    bool (*init) (const char* plugin_path);
    // Once before unloading.
    void (*deinit) (void);
    // Null for a factory the module does not offer.
    const void* (*get_factory) (const char* factory_id);
} clap_plugin_entry_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_entry_t) == 40, "clap_plugin_entry size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_entry_t, init) == 16, "clap_plugin_entry.init");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_entry_t, deinit) == 24, "clap_plugin_entry.deinit");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_entry_t, get_factory) == 32, "clap_plugin_entry.get_factory");
#endif

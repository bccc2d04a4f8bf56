// Plug-in ABI: the factory that lists and creates the module's plug-ins.
#pragma once

#include "plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

typedef struct clap_plugin_factory
{
    // [thread-safe]
    uint32_t (*get_plugin_count) (const struct clap_plugin_factory* factory);
    // [thread-safe] null for an index out of range.
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const struct clap_plugin_factory* factory, uint32_t index);
    // [main-thread] null for an unknown id; the result still needs init.
    const clap_plugin_t* (*create_plugin) (const struct clap_plugin_factory* factory, const clap_host_t* host,
                                           const char* plugin_id);
} clap_plugin_factory_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_factory_t) == 24, "clap_plugin_factory size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_factory_t, get_plugin_descriptor) == 8, "clap_plugin_factory.get_plugin_descriptor");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_factory_t, create_plugin) == 16, "clap_plugin_factory.create_plugin");
#endif

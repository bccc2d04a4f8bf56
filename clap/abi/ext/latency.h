// Plug-in ABI extension: the plug-in's processing latency.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_LATENCY "clap.latency"

typedef struct clap_plugin_latency
{
    // [main-thread & (being-activated | active)] in samples.
    uint32_t (*get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    // [main-thread & being-activated]
    void (*changed) (const clap_host_t* host);
} clap_host_latency_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_latency_t) == 8, "clap_plugin_latency size");
CLAP_LAYOUT_CHECK (sizeof (clap_host_latency_t) == 8, "clap_host_latency size");
#endif

// Plug-in ABI extension: saving and loading the plug-in's state.
#pragma once

#include "../plugin.h"
#include "../stream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_STATE "clap.state"

typedef struct clap_plugin_state
{
    // [main-thread]
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // [main-thread]
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    // [main-thread] the state changed outside any parameter.
    void (*mark_dirty) (const clap_host_t* host);
} clap_host_state_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_state_t) == 16, "clap_plugin_state size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_state_t, load) == 8, "clap_plugin_state.load");
CLAP_LAYOUT_CHECK (sizeof (clap_host_state_t) == 8, "clap_host_state size");
#endif

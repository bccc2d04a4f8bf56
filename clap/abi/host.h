// Plug-in ABI: what the host hands each plug-in instance.
#pragma once

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host
{
    clap_version_t clap_version;
    void* host_data; // the host's own; the plug-in never touches it
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;

    // Null when the host lacks the extension. [thread-safe]
    const void* (*get_extension) (const struct clap_host* host, const char* extension_id);
    // Asks for deactivate then activate. [thread-safe]
    void (*request_restart) (const struct clap_host* host);
    // Asks for activation and processing. [thread-safe]
    void (*request_process) (const struct clap_host* host);
    // Asks for a call of the plug-in's on_main_thread. [thread-safe]
    void (*request_callback) (const struct clap_host* host);
} clap_host_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_host_t) == 88, "clap_host size");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, host_data) == 16, "clap_host.host_data");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, name) == 24, "clap_host.name");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, version) == 48, "clap_host.version");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, get_extension) == 56, "clap_host.get_extension");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, request_restart) == 64, "clap_host.request_restart");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, request_process) == 72, "clap_host.request_process");
CLAP_LAYOUT_CHECK (offsetof (clap_host_t, request_callback) == 80, "clap_host.request_callback");
#endif

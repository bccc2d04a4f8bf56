// Plug-in ABI: the descriptor and the plug-in instance's function table.
#pragma once

#include "host.h"
#include "process.h"

#ifdef __cplusplus
extern "C" {
#endif

// Static description of one plug-in type; the factory hands these out by index, and every string
// stays owned by the plug-in module.
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id; // reverse-domain identifier, unique and stable
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // Readers walk the array until they reach a null pointer, so the terminator must be present
    // even when the list is empty.
    const char* const* features; // null-terminated list
} clap_plugin_descriptor_t;

// Function table of one instance; the host calls each entry with this same pointer, and the
// implementation finds its own state through plugin_data. The bracketed tags fix the order: init,
// then activate, start_processing, process, stop_processing and deactivate, possibly repeated,
// then destroy.
typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data; // the plug-in's own

    // [main-thread] once, before anything else.
    bool (*init) (const struct clap_plugin* plugin);
    // [main-thread] deactivated first.
    void (*destroy) (const struct clap_plugin* plugin);
    // [main-thread & !active]
    bool (*activate) (const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                      uint32_t max_frames_count);
    // [main-thread & active]
    void (*deactivate) (const struct clap_plugin* plugin);
    // [audio-thread & active & !processing]
    bool (*start_processing) (const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    void (*stop_processing) (const struct clap_plugin* plugin);
    // [audio-thread & active]
    void (*reset) (const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    clap_process_status (*process) (const struct clap_plugin* plugin, const clap_process_t* process);
    // [thread-safe]
    const void* (*get_extension) (const struct clap_plugin* plugin, const char* id);
    // [main-thread] answer to the host's request_callback.
    void (*on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
// With 8-byte pointers the 16-byte version is followed by nine pointers, giving id at 16,
// description at 72, features at 80 and 88 in total.
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_descriptor_t) == 88, "clap_plugin_descriptor size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_descriptor_t, id) == 16, "clap_plugin_descriptor.id");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_descriptor_t, url) == 40, "clap_plugin_descriptor.url");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_descriptor_t, version) == 64, "clap_plugin_descriptor.version");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_descriptor_t, description) == 72, "clap_plugin_descriptor.description");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_descriptor_t, features) == 80, "clap_plugin_descriptor.features");

// Two data pointers and ten function pointers give 96; inserting or reordering a field shifts
// these offsets and fails the checks, because hosts and plug-ins built separately share this
// layout.
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_t) == 96, "clap_plugin size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, plugin_data) == 8, "clap_plugin.plugin_data");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, init) == 16, "clap_plugin.init");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, activate) == 32, "clap_plugin.activate");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, reset) == 64, "clap_plugin.reset");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, process) == 72, "clap_plugin.process");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, get_extension) == 80, "clap_plugin.get_extension");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_t, on_main_thread) == 88, "clap_plugin.on_main_thread");
#endif

// Plug-in ABI extension: parameters, on the plug-in's and the host's side.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_PARAMS "clap.params"

// Bits combined with OR into clap_param_info_flags; a stepped, automatable enum parameter carries
// 1 + 32 + 65536 = 65569.
enum
{
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

// id and flags fill the first 8 bytes, so cookie sits at 8 with no padding; name spans 16..272,
// module 272..1296, and the three doubles end the record at 1320.
typedef struct clap_param_info
{
    clap_id id; // stable across versions: sessions refer to it
    clap_param_info_flags flags;
    void* cookie; // handed back in events for this parameter; may be null
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE]; // "/"-separated group path, may be empty
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    // [main-thread]
    uint32_t (*count) (const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    // [main-thread]
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // [main-thread] writes a NUL-terminated text of at most out_buffer_capacity bytes.
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                           uint32_t out_buffer_capacity);
    // [main-thread]
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                           double* out_value);
    // [active ? audio-thread : main-thread] never while process runs.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// Bits for the flags argument of rescan, combined with OR; asking for values and text together
// passes 1 | 2 = 3.
enum
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

// Bits for the flags argument of clear, combined with OR.
enum
{
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

// Three function pointers, so the table is 24 bytes with request_flush at 16.
typedef struct clap_host_params
{
    // [main-thread]
    void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    // [main-thread]
    void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, !audio-thread] the host then calls process or flush.
    void (*request_flush) (const clap_host_t* host);
} clap_host_params_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_param_info_t) == 1320, "clap_param_info size");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, flags) == 4, "clap_param_info.flags");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, cookie) == 8, "clap_param_info.cookie");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, name) == 16, "clap_param_info.name");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, module) == 272, "clap_param_info.module");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, min_value) == 1296, "clap_param_info.min_value");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, max_value) == 1304, "clap_param_info.max_value");
CLAP_LAYOUT_CHECK (offsetof (clap_param_info_t, default_value) == 1312, "clap_param_info.default_value");
// Six function pointers make 48; value_to_text is the fourth at 24 and flush the sixth at 40.
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_params_t) == 48, "clap_plugin_params size");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_params_t, value_to_text) == 24, "clap_plugin_params.value_to_text");
CLAP_LAYOUT_CHECK (offsetof (clap_plugin_params_t, flush) == 40, "clap_plugin_params.flush");
CLAP_LAYOUT_CHECK (sizeof (clap_host_params_t) == 24, "clap_host_params size");
CLAP_LAYOUT_CHECK (offsetof (clap_host_params_t, request_flush) == 16, "clap_host_params.request_flush");
#endif

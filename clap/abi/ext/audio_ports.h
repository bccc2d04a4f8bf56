// Plug-in ABI extension: the plug-in's audio ports.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

// Bits of clap_audio_port_info.flags, combined with OR; a main port that supports 64-bit samples
// carries 1 | 2 = 3.
enum
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// name spans 4..260; port_type is a pointer, so 268 is padded to 272, and in_place_pair ending at
// 284 rounds the record to 288.
typedef struct clap_audio_port_info
{
    clap_id id; // stable, unique among the ports of one direction
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type; // CLAP_PORT_MONO, CLAP_PORT_STEREO, another or null
    clap_id in_place_pair; // CLAP_INVALID_ID: no in-place processing
} clap_audio_port_info_t;

// get fills info for the port at index, counting from 0 among the ports count reports for the same
// direction.
typedef struct clap_plugin_audio_ports
{
    // [main-thread]
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_audio_port_info_t) == 288, "clap_audio_port_info size");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_port_info_t, name) == 4, "clap_audio_port_info.name");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_port_info_t, flags) == 260, "clap_audio_port_info.flags");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_port_info_t, channel_count) == 264, "clap_audio_port_info.channel_count");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_port_info_t, port_type) == 272, "clap_audio_port_info.port_type");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_port_info_t, in_place_pair) == 280, "clap_audio_port_info.in_place_pair");
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_audio_ports_t) == 16, "clap_plugin_audio_ports size");
#endif

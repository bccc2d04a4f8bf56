// Plug-in ABI extension: the plug-in's note ports.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_NOTE_PORTS "clap.note-ports"

// Bits for clap_note_port_info: supported_dialects may hold several, such as CLAP and MIDI as 1 |
// 2 = 3, while preferred_dialect holds a single one of them.
enum clap_note_dialect
{
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

// Every member has at most 4-byte alignment, so name starts right after the three ids at 12 and
// the record ends at 268 with no padding.
typedef struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects; // bit set of clap_note_dialect
    uint32_t preferred_dialect;  // one clap_note_dialect
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    // [main-thread]
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_note_port_info_t) == 268, "clap_note_port_info size");
CLAP_LAYOUT_CHECK (offsetof (clap_note_port_info_t, supported_dialects) == 4, "clap_note_port_info.supported_dialects");
CLAP_LAYOUT_CHECK (offsetof (clap_note_port_info_t, preferred_dialect) == 8, "clap_note_port_info.preferred_dialect");
CLAP_LAYOUT_CHECK (offsetof (clap_note_port_info_t, name) == 12, "clap_note_port_info.name");
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_note_ports_t) == 16, "clap_plugin_note_ports size");
#endif

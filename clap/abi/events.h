// Plug-in ABI: timed events in and out of a processing call.
#pragma once

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every event record opens with this header, so a reader checks space_id and type first and only
// then casts the header pointer to the matching record type; size gives the whole record's length,
// for example 40 for a note event or 56 for a parameter value.
typedef struct clap_event_header
{
    uint32_t size;     // the whole event record in bytes, header included
    uint32_t time;     // sample offset within the block
    uint16_t space_id; // event space; the types below live in the core space
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

#define CLAP_CORE_EVENT_SPACE_ID 0

// Bits of the header's flags field, combined with OR; an event that is both live and not to be
// recorded carries 1 | 2 = 3.
enum clap_event_flags
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of header.type, read only when space_id is CLAP_CORE_EVENT_SPACE_ID; the value picks the
// record to cast to: 0 to 3 use clap_event_note_t, 4 the note expression record, 5 and 6 the
// parameter value and modulation records, 7 and 8 the gesture record, 9 transport, 10 to 12 the
// MIDI records.
enum
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
typedef struct clap_event_note
{
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel; // 0 .. 15
    int16_t key;     // 0 .. 127
    double velocity; // 0 .. 1
} clap_event_note_t;

// Values of expression_id; the field is declared as clap_note_expression, an int32_t, which pins
// it at four bytes where the size of an enum is left to the compiler.
enum
{
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};
typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression
{
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

// The pointer-sized cookie after the four-byte param_id needs 8-byte alignment, so four padding
// bytes sit at 20..24 and the record grows to 56.
typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Same member layout as clap_event_param_value_t, with amount at the offset value has there, 48.
typedef struct clap_event_param_mod
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

// Gesture begin and end.
typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Bits of the transport record's own flags field, separate from header.flags; a playing transport
// that reports its tempo carries 1 | 16 = 17.
enum clap_transport_flags
{
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// The beat positions are clap_beattime and the second positions clap_sectime, both scaled by 2^31,
// so 1.5 beats is stored as 3221225472 and 2 seconds as 4294967296; the four-byte flags is
// followed by four padding bytes so song_pos_beats lands at 24.
typedef struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    double tempo_inc; // tempo change per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number; // first bar is 0
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// The members end at 21 bytes (16 + 2 + 3); the header's 4-byte alignment rounds the record up to
// 24.
typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

// The record holds only a pointer to size bytes of message, not the bytes themselves, so its
// length stays 40 whatever the message length.
typedef struct clap_event_midi_sysex
{
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

// Two padding bytes after port_index put the four 32-bit words at 20, and the record ends at 36
// with no tail padding.
typedef struct clap_event_midi2
{
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

// The host's events for one call, sorted by time.
typedef struct clap_input_events
{
    // The list's own state, handed back to size and get through the list pointer.
    void* ctx;
    // Number of events the list holds for this call.
    uint32_t (*size) (const struct clap_input_events* list);
    // Index counts from 0 up to one below what size returns; the result is a header to be cast by
    // its type.
    const clap_event_header_t* (*get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// The plug-in's events for one call, pushed in time order; false when the host has no room.
typedef struct clap_output_events
{
    // The list's own state, reached by try_push through the list pointer.
    void* ctx;
    bool (*try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
// Header fields are 4 + 4 + 2 + 2 + 4 bytes with no padding, giving 16.
CLAP_LAYOUT_CHECK (sizeof (clap_event_header_t) == 16, "clap_event_header size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_header_t, time) == 4, "clap_event_header.time");
CLAP_LAYOUT_CHECK (offsetof (clap_event_header_t, space_id) == 8, "clap_event_header.space_id");
CLAP_LAYOUT_CHECK (offsetof (clap_event_header_t, type) == 10, "clap_event_header.type");
CLAP_LAYOUT_CHECK (offsetof (clap_event_header_t, flags) == 12, "clap_event_header.flags");

// key ends at 26; velocity is a double, so six padding bytes move it to 32 and the record ends at
// 40.
CLAP_LAYOUT_CHECK (sizeof (clap_event_note_t) == 40, "clap_event_note size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_t, note_id) == 16, "clap_event_note.note_id");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_t, port_index) == 20, "clap_event_note.port_index");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_t, channel) == 22, "clap_event_note.channel");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_t, key) == 24, "clap_event_note.key");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_t, velocity) == 32, "clap_event_note.velocity");

// The fields after the header take 4 + 4 + 2 + 2 + 2 = 14 bytes, ending at 30, so value is aligned
// up to 32.
CLAP_LAYOUT_CHECK (sizeof (clap_event_note_expression_t) == 40, "clap_event_note_expression size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_expression_t, note_id) == 20, "clap_event_note_expression.note_id");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_expression_t, key) == 28, "clap_event_note_expression.key");
CLAP_LAYOUT_CHECK (offsetof (clap_event_note_expression_t, value) == 32, "clap_event_note_expression.value");

// Traced: param_id 16, padding to 24 for cookie, note_id 32, port_index 36, channel 38, key 40,
// padding to 48 for value, total 56.
CLAP_LAYOUT_CHECK (sizeof (clap_event_param_value_t) == 56, "clap_event_param_value size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, param_id) == 16, "clap_event_param_value.param_id");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, cookie) == 24, "clap_event_param_value.cookie");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, note_id) == 32, "clap_event_param_value.note_id");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, port_index) == 36, "clap_event_param_value.port_index");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, channel) == 38, "clap_event_param_value.channel");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, key) == 40, "clap_event_param_value.key");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_value_t, value) == 48, "clap_event_param_value.value");
CLAP_LAYOUT_CHECK (sizeof (clap_event_param_mod_t) == 56, "clap_event_param_mod size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_mod_t, amount) == 48, "clap_event_param_mod.amount");

// Header and param_id both have 4-byte alignment, so 16 + 4 = 20 with no tail padding.
CLAP_LAYOUT_CHECK (sizeof (clap_event_param_gesture_t) == 20, "clap_event_param_gesture size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_param_gesture_t, param_id) == 16, "clap_event_param_gesture.param_id");

// flags at 16 leaves padding to 24; eight 8-byte members run to 88, then bar_start 88, bar_number
// 96 and the two 16-bit fields 100 and 102 fill exactly to 104.
CLAP_LAYOUT_CHECK (sizeof (clap_event_transport_t) == 104, "clap_event_transport size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, flags) == 16, "clap_event_transport.flags");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, song_pos_beats) == 24, "clap_event_transport.song_pos_beats");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, song_pos_seconds) == 32, "clap_event_transport.song_pos_seconds");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, tempo) == 40, "clap_event_transport.tempo");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, tempo_inc) == 48, "clap_event_transport.tempo_inc");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, loop_start_beats) == 56, "clap_event_transport.loop_start_beats");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, loop_end_seconds) == 80, "clap_event_transport.loop_end_seconds");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, bar_start) == 88, "clap_event_transport.bar_start");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, bar_number) == 96, "clap_event_transport.bar_number");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, tsig_num) == 100, "clap_event_transport.tsig_num");
CLAP_LAYOUT_CHECK (offsetof (clap_event_transport_t, tsig_denom) == 102, "clap_event_transport.tsig_denom");

CLAP_LAYOUT_CHECK (sizeof (clap_event_midi_t) == 24, "clap_event_midi size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_midi_t, port_index) == 16, "clap_event_midi.port_index");
CLAP_LAYOUT_CHECK (offsetof (clap_event_midi_t, data) == 18, "clap_event_midi.data");
// buffer needs 8-byte alignment, so 6 padding bytes follow port_index; size ends at 36 and the
// record rounds to 40.
CLAP_LAYOUT_CHECK (sizeof (clap_event_midi_sysex_t) == 40, "clap_event_midi_sysex size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_midi_sysex_t, buffer) == 24, "clap_event_midi_sysex.buffer");
CLAP_LAYOUT_CHECK (offsetof (clap_event_midi_sysex_t, size) == 32, "clap_event_midi_sysex.size");
CLAP_LAYOUT_CHECK (sizeof (clap_event_midi2_t) == 36, "clap_event_midi2 size");
CLAP_LAYOUT_CHECK (offsetof (clap_event_midi2_t, data) == 20, "clap_event_midi2.data");

// Tables of a context pointer and function pointers: three pointers make 24, two make 16.
CLAP_LAYOUT_CHECK (sizeof (clap_input_events_t) == 24, "clap_input_events size");
CLAP_LAYOUT_CHECK (offsetof (clap_input_events_t, size) == 8, "clap_input_events.size");
CLAP_LAYOUT_CHECK (offsetof (clap_input_events_t, get) == 16, "clap_input_events.get");
CLAP_LAYOUT_CHECK (sizeof (clap_output_events_t) == 16, "clap_output_events size");
CLAP_LAYOUT_CHECK (offsetof (clap_output_events_t, try_push) == 8, "clap_output_events.try_push");
#endif

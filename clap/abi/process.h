// Plug-in ABI: one processing call, its audio buffers and its outcome.
#pragma once

#include "events.h"

#ifdef __cplusplus
extern "C" {
#endif

// One port's channels. Exactly one of data32 and data64 is set.
typedef struct clap_audio_buffer
{
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;       // latency from or to the audio interface, in samples
    uint64_t constant_mask; // bit n set: channel n holds one value throughout
} clap_audio_buffer_t;

enum
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process
{
    int64_t steady_time; // sample counter since activation, -1 when unknown
    uint32_t frames_count;
    const clap_event_transport_t* transport; // null for a free-running host
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_audio_buffer_t) == 32, "clap_audio_buffer size");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_buffer_t, data64) == 8, "clap_audio_buffer.data64");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_buffer_t, channel_count) == 16, "clap_audio_buffer.channel_count");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_buffer_t, latency) == 20, "clap_audio_buffer.latency");
CLAP_LAYOUT_CHECK (offsetof (clap_audio_buffer_t, constant_mask) == 24, "clap_audio_buffer.constant_mask");

CLAP_LAYOUT_CHECK (sizeof (clap_process_t) == 64, "clap_process size");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, frames_count) == 8, "clap_process.frames_count");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, transport) == 16, "clap_process.transport");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, audio_inputs) == 24, "clap_process.audio_inputs");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, audio_outputs) == 32, "clap_process.audio_outputs");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, audio_inputs_count) == 40, "clap_process.audio_inputs_count");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, audio_outputs_count) == 44, "clap_process.audio_outputs_count");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, in_events) == 48, "clap_process.in_events");
CLAP_LAYOUT_CHECK (offsetof (clap_process_t, out_events) == 56, "clap_process.out_events");
#endif

// Plug-in ABI extension: the host tells which of its threads is calling.
#pragma once

#include "../host.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_THREAD_CHECK "clap.thread-check"

typedef struct clap_host_thread_check
{
    // [thread-safe]
    bool (*is_main_thread) (const clap_host_t* host);
    // [thread-safe]
    bool (*is_audio_thread) (const clap_host_t* host);
} clap_host_thread_check_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_host_thread_check_t) == 16, "clap_host_thread_check size");
#endif

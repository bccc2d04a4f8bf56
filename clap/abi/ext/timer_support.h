// Plug-in ABI extension: periodic timers the host runs on its main thread.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

typedef struct clap_plugin_timer_support
{
    // [main-thread]
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // [main-thread] the host may use a different period.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    // [main-thread]
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_timer_support_t) == 8, "clap_plugin_timer_support size");
CLAP_LAYOUT_CHECK (sizeof (clap_host_timer_support_t) == 16, "clap_host_timer_support size");
CLAP_LAYOUT_CHECK (offsetof (clap_host_timer_support_t, unregister_timer) == 8, "clap_host_timer_support.unregister_timer");
#endif

// Plug-in ABI extension: the host's log.
#pragma once

#include "../host.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLAP_EXT_LOG "clap.log"

// Values of severity in log; the call takes clap_log_severity, a fixed 32-bit int, rather than
// this enum type.
enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    // [thread-safe]
    void (*log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_host_log_t) == 8, "clap_host_log size");
#endif

// Plug-in ABI extension: file descriptors the host watches on its main thread.
#pragma once

#include "../plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

// Extension id a plug-in passes to the host's get_extension to reach clap_host_posix_fd_support_t;
// the host returns null when it lacks the extension.
#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"

enum
{
    // Each flag is its own bit, so they combine with OR: READ | WRITE is 3, and on_fd can report
    // several at once.
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    // [main-thread] flags: what the descriptor is ready for.
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    // [main-thread]
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
// Sizes assume 8-byte pointers: one function pointer gives 8, three give 24, and unregister_fd,
// the third, sits at 16.
CLAP_LAYOUT_CHECK (sizeof (clap_plugin_posix_fd_support_t) == 8, "clap_plugin_posix_fd_support size");
CLAP_LAYOUT_CHECK (sizeof (clap_host_posix_fd_support_t) == 24, "clap_host_posix_fd_support size");
CLAP_LAYOUT_CHECK (offsetof (clap_host_posix_fd_support_t, unregister_fd) == 16, "clap_host_posix_fd_support.unregister_fd");
#endif

// Plug-in ABI: the basic types every other declaration builds on.
// C declarations, usable from C and C++; layouts pinned for x86_64 Linux.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CLAP_LAYOUT_CHECK(cond, what) static_assert (cond, what)
#else
#define CLAP_LAYOUT_CHECK(cond, what) _Static_assert (cond, what)
#endif

// Layouts are pinned where they were measured: x86_64 Linux (LP64, System V).
#if defined(__x86_64__) && defined(__linux__)
#define CLAP_CHECK_LAYOUT 1
#else
#define CLAP_CHECK_LAYOUT 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The ABI revision this layer implements and reports.
typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 7
#define CLAP_VERSION_INIT { (uint32_t) CLAP_VERSION_MAJOR, (uint32_t) CLAP_VERSION_MINOR, (uint32_t) CLAP_VERSION_REVISION }

// Every 1.x revision is compatible with every other; 0.x never was.
static inline bool clap_version_is_compatible (clap_version_t v) { return v.major >= 1; }

typedef uint32_t clap_id;
#define CLAP_INVALID_ID UINT32_MAX

// Fixed string buffers inside info records, terminating NUL included.
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

// Musical and clock positions in 31-bit fixed point.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
#define CLAP_BEATTIME_FACTOR (1LL << 31)
#define CLAP_SECTIME_FACTOR (1LL << 31)

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_version_t) == 12, "clap_version size");
CLAP_LAYOUT_CHECK (offsetof (clap_version_t, revision) == 8, "clap_version.revision");
CLAP_LAYOUT_CHECK (sizeof (bool) == 1, "bool is one byte");
#endif

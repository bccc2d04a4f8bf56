// Plug-in ABI: byte streams the host hands over for state save and load.
#pragma once

#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

// read returns the bytes read, 0 at the end of the stream, a negative value on error.
typedef struct clap_istream
{
    void* ctx;
    int64_t (*read) (const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// write returns the bytes written (possibly fewer than asked), a negative value on error.
typedef struct clap_ostream
{
    void* ctx;
    int64_t (*write) (const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

#ifdef __cplusplus
}
#endif

#if CLAP_CHECK_LAYOUT
CLAP_LAYOUT_CHECK (sizeof (clap_istream_t) == 16, "clap_istream size");
CLAP_LAYOUT_CHECK (offsetof (clap_istream_t, read) == 8, "clap_istream.read");
CLAP_LAYOUT_CHECK (sizeof (clap_ostream_t) == 16, "clap_ostream size");
CLAP_LAYOUT_CHECK (offsetof (clap_ostream_t, write) == 8, "clap_ostream.write");
#endif

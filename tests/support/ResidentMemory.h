#pragma once

// Memory this process holds in MiB: resident pages, or under the address
// sanitizer the heap in use, as its quarantine keeps freed blocks resident.

#include <unistd.h>

#include <cstdio>

#include "Sanitizers.h"

#ifdef TARNWELL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

inline double residentMiB()
{
#ifdef TARNWELL_ADDRESS_SANITIZER
    return static_cast<double> (__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

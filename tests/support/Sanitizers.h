#pragma once

// TARNWELL_ADDRESS_SANITIZER is defined when the address sanitizer builds this
// program (GCC and clang say so in different ways), for the tests whose
// measure of memory the sanitizer changes.

#if defined(__SANITIZE_ADDRESS__)
#define TARNWELL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWELL_ADDRESS_SANITIZER 1
#endif
#endif

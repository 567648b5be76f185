#pragma once

// Whether this build runs under AddressSanitizer, for the few tests that cannot: its shadow
// memory takes terabytes of address space, so a limit on the address space stops it first.

#if defined(__SANITIZE_ADDRESS__)
#define TARVIO_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIO_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef TARVIO_UNDER_ADDRESS_SANITIZER
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

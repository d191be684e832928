// What kind of build this is, where code or tests take another path in it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define XSD2CWMP_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XSD2CWMP_SANITIZER_BUILD 1
#endif
#endif
/// Whether the faults are left to the sanitizers; tests read it too.
#ifdef XSD2CWMP_SANITIZER_BUILD
inline constexpr bool kFaultSignalsToSanitizers = true;
#else
inline constexpr bool kFaultSignalsToSanitizers = false;
#endif

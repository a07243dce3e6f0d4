// Byte texts in the ANSI code page that the wrapper's unit tests run in: UTF-8 on Linux (the
// C locale), the Greek page 1253 under Wine (the tests' locale says so). In both, 0xFF is no
// character, so a text holding it does not convert.
#pragma once

namespace VeskWrapper::testing {

#ifdef _WIN32
inline constexpr const char* kNoBreakSpace = "\xA0";
#else
inline constexpr const char* kNoBreakSpace = "\xC2\xA0";
#endif

}  // namespace VeskWrapper::testing

// Checks of preconditions that are cheap to test, on in debug and sanitizer builds (which
// build with NDEBUG, so a plain assert would be off there too).
#pragma once

#ifdef VESK_CHECKED
#include <cstdio>
#include <cstdlib>

#define VESK_CHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: precondition failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                    \
            std::abort();                                                                \
        }                                                                                \
    } while (false)
#else
#define VESK_CHECK(condition) static_cast<void>(sizeof(condition))
#endif

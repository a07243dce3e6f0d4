// Reloads and storms, read back from the host library's diagnostic channel. The host library
// writes a line when it is initialised and when a driver restarts; the stress program writes a
// line, holding the lock of the generation it resets, just before each reset it forces, and
// one before it creates the library of a disposed provider again. A storm begins with a restart
// and ends with the next initialisation; an initialisation that neither follows a forced reset
// or a re-creation nor ends a storm is a reload that nothing asked for.
#pragma once

#include <cstdint>
#include <string>

namespace stress {

inline constexpr const char* kForcedReset = "dtl_torve: stress: forced reset";
inline constexpr const char* kRecreated = "dtl_torve: stress: disposed and created again";

struct ReloadCounts {
    std::uint64_t initialisations = 0;
    std::uint64_t restarts = 0;        // driver restarts, each the start of a storm
    std::uint64_t forced = 0;          // reloads that followed a forced reset
    std::uint64_t stormReloads = 0;    // reloads that ended a storm
    std::uint64_t stormsForced = 0;    // storms that a forced reset ended
    std::uint64_t recreated = 0;       // initialisations that followed a disposal
    std::uint64_t stormsDisposed = 0;  // storms that a disposal ended
    std::uint64_t unasked = 0;         // reloads after the first with no storm and no force
    std::uint64_t doubleRestarts = 0;  // a restart while a storm was already running
    std::uint64_t cancelled = 0;       // requests cancelled by uninitialisations
};

ReloadCounts readReloadLog(const std::string& file);

}  // namespace stress

/*
 * Asks GetComputerNameA on Windows and gethostname elsewhere; `failure` is written only on an
 * error, so a caller that tests it must pass it in empty.
 */
#include "api/MachineName.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#endif

namespace dtl::api {

std::string machineName(std::string& failure) {
#ifdef _WIN32
    // The computer's NetBIOS name, which Windows shows as the workstation's.
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    if (!GetComputerNameA(name, &length)) {
        failure = "GetComputerName failed with error " + std::to_string(GetLastError());
        return {};
    }
    return std::string(name, length);
#else
    // The array is zeroed and gethostname gets one byte less than its size, so the name ends in a
    // null even when cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        failure = std::strerror(errno);
        return {};
    }
    return name;
#endif
}

}  // namespace dtl::api

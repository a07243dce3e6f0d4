// The path texts the entry points accept: the root (""), the workstation, a browse path
// below it, or CIP path text (a driver name, "!", blank-separated decimal route bytes). A
// browse path may leave out its "WORKSTATION!" part ("SIM-1\10.10.0.5"): the workstation's
// name is the machine's, so a path written on one machine then works on another.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dtl::api {

struct PathText {
    enum class Kind { Root, Workstation, Browse, CipRoute };
    Kind kind = Kind::Root;
    std::string_view workstation;     // Workstation (which may be a driver's name), Browse
    bool workstationOmitted = false;  // Browse: written without "WORKSTATION!"
    std::string_view driver;          // Browse, CipRoute
    std::string_view browse;          // Browse: the path after the workstation's "!"
    std::vector<uint8_t> route;       // CipRoute
};

// 0, DTL_E_PATH_TOO_LONG (text or route), or DTL_E_INVALID_ARGUMENT (null text, malformed
// route bytes). Reads at most DTL_MAX_PATH characters of `text`.
int32_t parsePathText(const char* text, PathText& path);

}  // namespace dtl::api

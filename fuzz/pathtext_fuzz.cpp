// Arbitrary text as the path argument of the host library's entry points: the root, a
// workstation, a browse path or CIP path text. A browse path must be exactly its parts again;
// CIP path text must print back (driver, "!", " n" per route byte) to a text that parses to the
// same driver and route and prints the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/PathText.h"
#include "dtl/dtl.h"

namespace {

using dtl::api::PathText;

std::string print(const PathText& path) {
    std::string text(path.driver);
    text.push_back('!');
    for (uint8_t b : path.route) {
        text.append(" ").append(std::to_string(b));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // may hold NULs
    PathText path;
    const int32_t status = dtl::api::parsePathText(text.c_str(), path);
    const std::string_view read(text.c_str());  // what the entry point sees: up to the NUL
    if (status != DTL_SUCCESS) {
        if (status != DTL_E_INVALID_ARGUMENT && status != DTL_E_PATH_TOO_LONG) {
            std::abort();
        }
        return 0;
    }
    if (read.size() >= DTL_MAX_PATH) {
        std::abort();  // too long, yet accepted
    }
    switch (path.kind) {
        case PathText::Kind::Root:
            if (!read.empty()) {
                std::abort();
            }
            break;
        case PathText::Kind::Workstation:
            if (path.workstation != read || read.find('!') != std::string_view::npos) {
                std::abort();
            }
            break;
        case PathText::Kind::Browse: {
            // Without its "WORKSTATION!" part the text is the browse path alone.
            const std::string joined = path.workstationOmitted ? std::string(path.browse)
                                                               : std::string(path.workstation) +
                                                                     "!" + std::string(path.browse);
            if (joined != read || (path.workstationOmitted && !path.workstation.empty()) ||
                path.browse.substr(0, path.driver.size()) != path.driver ||
                path.driver.find('\\') != std::string_view::npos) {
                std::abort();
            }
            break;
        }
        case PathText::Kind::CipRoute: {
            if (path.route.size() > DTL_DTSA_MAX_ROUTE) {
                std::abort();
            }
            const std::string printed = print(path);
            PathText again;
            if (printed.size() < DTL_MAX_PATH) {
                if (dtl::api::parsePathText(printed.c_str(), again) != DTL_SUCCESS ||
                    again.kind != PathText::Kind::CipRoute || again.driver != path.driver ||
                    again.route != path.route || print(again) != printed) {
                    std::abort();
                }
            }
            break;
        }
    }
    return 0;
}

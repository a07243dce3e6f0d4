/*
 * Sorts a path text into one of four kinds and cuts it into views without copying, so the caller's
 * text must outlive the PathText. The separators "!" and "\" decide the kind; only a CIP route is
 * parsed further, into bytes of its own.
 */
#include "api/PathText.h"

#include <charconv>
#include <cstring>

#include "dtl/dtl.h"

namespace dtl::api {
namespace {

int32_t parseRoute(std::string_view text, std::vector<uint8_t>& route) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = std::min(text.find(' ', at), text.size());
        unsigned value = 0;
        auto [last, error] = std::from_chars(text.data() + at, text.data() + end, value);
        // The number must use up the whole token and fit a byte: "1x" stops early, "-1" is no
        // unsigned number and "256" is too large, so each is refused.
        if (error != std::errc() || last != text.data() + end || value > 0xFF) {
            return DTL_E_INVALID_ARGUMENT;
        }
        // Tested before the push, so a route of exactly DTL_DTSA_MAX_ROUTE bytes still passes.
        if (route.size() == DTL_DTSA_MAX_ROUTE) {
            return DTL_E_PATH_TOO_LONG;
        }
        route.push_back(static_cast<uint8_t>(value));
        at = end;
    }
    return DTL_SUCCESS;
}

}  // namespace

int32_t parsePathText(const char* text, PathText& path) {
    if (text == nullptr) {
        return DTL_E_INVALID_ARGUMENT;
    }
    // The longest text accepted has DTL_MAX_PATH - 1 characters; reaching the limit means no
    // terminator was found within it.
    size_t length = strnlen(text, DTL_MAX_PATH);
    if (length == DTL_MAX_PATH) {
        return DTL_E_PATH_TOO_LONG;
    }
    std::string_view all(text, length);
    size_t bang = all.find('!');
    if (all.empty()) {
        path.kind = PathText::Kind::Root;
        return DTL_SUCCESS;
    }
    if (bang == std::string_view::npos && all.find('\\') != std::string_view::npos) {
        path.kind = PathText::Kind::Browse;
        path.workstationOmitted = true;
        path.browse = all;
        path.driver = all.substr(0, all.find('\\'));
        return DTL_SUCCESS;
    }
    if (bang == std::string_view::npos) {
        path.kind = PathText::Kind::Workstation;
        path.workstation = all;
        return DTL_SUCCESS;
    }
    std::string_view head = all.substr(0, bang);
    std::string_view tail = all.substr(bang + 1);
    // CIP path text has nothing or a blank after the "!"; a browse path has a driver name.
    if (tail.empty() || tail.front() == ' ') {
        path.kind = PathText::Kind::CipRoute;
        path.driver = head;
        return parseRoute(tail, path.route);
    }
    path.kind = PathText::Kind::Browse;
    path.workstation = head;
    path.browse = tail;
    // Without a backslash substr takes the whole tail: "WS!SIM-1" gives "SIM-1" as both browse
    // path and driver.
    path.driver = tail.substr(0, tail.find('\\'));
    return DTL_SUCCESS;
}

}  // namespace dtl::api

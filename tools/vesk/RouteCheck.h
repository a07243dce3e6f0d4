// Whether CIP path text is a route that could be sent: every byte 0 to 255, and every IPv4
// link address inside it made of parts 0 to 255. The library composes candidates by text and
// checks neither.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Why the text after the driver's "!" (all of it when there is no "!") is not a valid route;
// nothing when it is.
std::optional<std::string> routeFault(std::string_view cipPath);

}  // namespace vesk

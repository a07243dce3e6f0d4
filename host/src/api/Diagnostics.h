// The library's diagnostic channel, for what its status codes cannot say: the message of an
// internal failure, why a connection or a discovery failed, initialisations and driver
// restarts. Off unless the environment variable DTL_TORVE_LOG names it: "stderr", or a file
// that each line is appended to. Lines are whole ("dtl_torve: ..."), also from many threads.
#pragma once

#include <string_view>

namespace dtl::api {

enum class Echo {
    None,    // the channel only
    Stderr,  // also on standard error, where the line was always printed
};

// Never throws and never blocks on anything but the channel's own mutex and its write.
void diagnose(std::string_view text, Echo echo = Echo::None) noexcept;

}  // namespace dtl::api

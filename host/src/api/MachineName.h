// The name of the machine, as the operating system gives it.
#pragma once

#include <string>

namespace dtl::api {

// Empty, with the system's reason in `failure`, when the system gives no name.
std::string machineName(std::string& failure);

}  // namespace dtl::api

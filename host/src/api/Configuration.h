// The library's configuration: the drivers it offers. Read at each initialisation from the
// JSON file that DTL_TORVE_CONFIG names (each entry a driver of a registered kind, with its
// own fields); without it, one SIM driver with the built-in plant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/DriverKind.h"

namespace dtl::api {

struct DriverConfig {
    std::string name;
    std::string alias;
    const DriverKind* kind = nullptr;
    std::shared_ptr<const DriverSettings> settings;  // what the kind's reader made of the entry
};

struct Configuration {
    std::vector<DriverConfig> drivers;
    std::string error;  // "<file>: <field>: <problem>" when the configuration is unusable
};

inline constexpr const char* kConfigVariable = "DTL_TORVE_CONFIG";

Configuration loadConfiguration();

}  // namespace dtl::api

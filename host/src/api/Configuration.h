// The library's configuration: the drivers it offers. Read at each initialisation from the
// JSON file that DTL_TORVE_CONFIG names; without it, one SIM driver with the built-in plant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/Network.h"

namespace dtl::api {

struct DriverConfig {
    std::string name;
    std::string alias;
    std::shared_ptr<const model::Network> network;
    std::string networkSource;  // the network file, or "built-in plant"
};

struct Configuration {
    std::vector<DriverConfig> drivers;
    std::string error;  // "<file>: <field>: <problem>" when the configuration is unusable
};

inline constexpr const char* kConfigVariable = "DTL_TORVE_CONFIG";

Configuration loadConfiguration();

// The built-in plant's network description, compiled into the library.
std::string builtinPlant();

}  // namespace dtl::api

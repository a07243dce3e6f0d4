// The library's configuration: the drivers it offers. Read at each initialisation from the
// JSON file that DTL_TORVE_CONFIG names (SIM drivers with their network description, ENIP
// drivers with their hosts); without it, one SIM driver with the built-in plant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dtl/dtl.h"
#include "model/Network.h"

namespace dtl::enip {
struct EnipDriverConfig;
}

namespace dtl::api {

struct DriverConfig {
    std::string name;
    std::string alias;
    uint16_t type = DTL_DRIVER_TYPE_SIM;
    // SIM
    std::shared_ptr<const model::Network> network;
    std::string networkSource;  // the network file, or "built-in plant"
    // ENIP
    std::shared_ptr<const enip::EnipDriverConfig> enip;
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

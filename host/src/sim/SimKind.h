// The SIM driver as the library registers it (drivers/Registry.cpp): entries of type "SIM"
// with an optional "network" file beside the configuration, else the built-in plant.
#pragma once

#include <memory>
#include <string>

#include "api/DriverKind.h"
#include "model/Network.h"

namespace dtl::sim {

struct SimSettings : api::DriverSettings {
    std::shared_ptr<const model::Network> network;
    std::string networkSource;  // the network file, or "built-in plant"; names it in script keys
};

// The kind lives as long as the process: it holds how far the networks' scripts have got,
// which carries over from one initialisation to the next.
const api::DriverKind& simDriverKind();

// The built-in plant's network description, compiled into the library.
std::string builtinPlant();

}  // namespace dtl::sim

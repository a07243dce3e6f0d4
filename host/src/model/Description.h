// Loading a network description (JSON) into a Network.
#pragma once

#include <memory>
#include <string>

#include "model/Network.h"

namespace dtl::model {

struct LoadedNetwork {
    std::shared_ptr<const Network> network;  // null on failure
    std::string error;                       // "<source>: <field>: <problem>" on failure
};

// `source` names the text in error messages (a file name).
LoadedNetwork loadNetwork(const std::string& text, const std::string& source);

// Dotted IPv4 text ("10.10.0.5") as a host-order number; empty when it is not one.
std::optional<uint32_t> parseIpv4(std::string_view text);
// The dotted text of a host-order IPv4 address, as parseIpv4 reads it.
std::string ipv4Text(uint32_t address);

}  // namespace dtl::model

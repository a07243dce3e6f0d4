// Where each device of the root network is served: its own loopback address, made from its
// description address by keeping the last three bytes (10.10.0.5 -> 127.10.0.5) unless the
// description gives one ("loopback"). Linux answers on every 127/8 address of `lo` without
// any set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Network.h"

namespace devsim {

struct ServedDevice {
    const dtl::model::Device* device = nullptr;
    std::string address;    // in the description
    uint32_t loopback = 0;  // where it is served, host order
};

struct AddressMap {
    std::vector<ServedDevice> devices;  // in description order; empty on error
    std::string error;                  // two devices on one address, or a broadcast address
};

AddressMap mapAddresses(const dtl::model::Network& network);

}  // namespace devsim

// The networks the devsim tests serve: the built-in plant and tests/devsim/networks/faults.json.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "BuiltinPlant.h"
#include "model/Description.h"

namespace devsimtest {

inline const std::string kFaultsNetwork = DEVSIM_TEST_NETWORKS "/faults.json";

inline std::shared_ptr<const dtl::model::Network> loadText(const std::string& text) {
    auto loaded = dtl::model::loadNetwork(text, "test");
    return loaded.network;
}

inline std::shared_ptr<const dtl::model::Network> plant() {
    return loadText(devsim::builtinPlant());
}

inline std::shared_ptr<const dtl::model::Network> faultsNetwork() {
    std::ifstream in(kFaultsNetwork);
    std::ostringstream text;
    text << in.rdbuf();
    return loadText(text.str());
}

// The device of the network's top level at `address`.
inline const dtl::model::Device& topDevice(const dtl::model::Network& network,
                                           const std::string& address) {
    return *network.root->findAddress(address)->device;
}

}  // namespace devsimtest

// The ENIP driver: EtherNet/IP over TCP and UDP to the devices of its configuration. Browsing
// discovers devices by ListIdentity and scans their ports; requests go by SendRRData over one
// registered session per dialled device, as Unconnected Send when the route goes on from it.
// Reached only through these functions: the session holds it as an api::Driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "api/Driver.h"
#include "enip/EnipConfig.h"
#include "enip/IoThread.h"

namespace dtl::enip {

// `nextOid` numbers the node records: each new node takes nextOid->fetch_add(1).
std::unique_ptr<api::Driver> makeEnipDriver(api::DriverIdentity identity, EnipDriverConfig config,
                                            std::shared_ptr<IoThread> io,
                                            std::shared_ptr<std::atomic<uint32_t>> nextOid);

}  // namespace dtl::enip

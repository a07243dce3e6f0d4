// A small network for the model tests: a bridge with a chassis (an I/O module and a second
// bridge leading to a drive), and a device with several identity instances and scripted
// answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/Cip.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace modeltest {

// The JSON text describes a network of two devices, and the two helpers build the byte routes that
// address places in it. A route begins with routeTo, which covers the hop to a device of the root
// network, and concat adds the hops behind it. The first device needs such longer routes: the
// drive sits behind backplane port 1, slot 3, then port 2 of the module there. The second device
// carries three identity instances and scripted requests for instances 1, 2 and 3.
inline const char* kNetwork = R"json({
  "name": "unit",
  "devices": [
    {"address": "10.0.0.1", "catalog": "BR-1", "icon": "bridge",
     "identity": [{"vendorId": 1, "deviceType": 12, "productCode": 54, "revision": [20, 11],
                   "status": "0x0400", "serialNumber": 513, "productName": "ABC",
                   "subMinorRevision": 5, "hardwareRevision": [3, 4], "indication": 1}],
     "security": {"state": 2},
     "ports": [{"number": 1, "label": "Backplane", "slot": 0, "backplane": {"slots": 4, "modules": [
       {"slot": 2, "identity": [{"vendorId": 1, "deviceType": 7, "productCode": 3,
                                 "revision": [1, 1], "serialNumber": 7, "productName": "IO"}]},
       {"slot": 3, "identity": [{"vendorId": 1, "deviceType": 12, "productCode": 9,
                                 "revision": [2, 1], "serialNumber": 8, "productName": "BR-2"}],
        "ports": [{"number": 2, "label": "A", "address": "192.168.1.1", "network": {"devices": [
          {"address": "192.168.1.20",
           "identity": [{"vendorId": 1, "deviceType": 2, "productCode": 5, "revision": [4, 0],
                         "serialNumber": 9, "productName": "Drive"}],
           "ethernetLinks": [{"flags": 0}, {"speed": 1000, "mac": "02:00:00:00:00:09"}],
           "behaviour": {"delayMs": 7}}]}}]}]}}]},
    {"address": "10.0.0.2",
     "identity": [
       {"vendorId": 2, "deviceType": 43, "productCode": 1, "revision": [1, 0], "serialNumber": 1,
        "productName": "Multi"},
       {"vendorId": 2, "deviceType": 43, "productCode": 2, "revision": [1, 0], "serialNumber": 2,
        "productName": "Axis 1"},
       {"vendorId": 2, "deviceType": 43, "productCode": 3, "revision": [1, 0], "serialNumber": 3,
        "productName": "Axis 2"}],
     "behaviour": {"delayMs": 30},
     "requests": [{"service": 14, "path": "20 01 24 01 30 65",
                   "error": {"status": 1, "extended": ["0x0318", 5]}},
                  {"service": "0x0E", "path": "20 01 24 02 30 01", "noReply": true},
                  {"service": 1, "path": "20 01 24 03", "late": true, "delayMs": 50},
                  {"service": 14, "path": "20 01 24 03 30 01", "reply": "29", "delayMs": 5}]}
  ]
})json";

// The route from the originator to a device at `address` of the root network.
inline std::vector<uint8_t> routeTo(const std::string& address) {
    // Starts empty because the next call appends to what it is given.
    std::vector<uint8_t> route;
    // The address text itself serves as the link address of the port segment.
    dtl::model::appendPortSegment(route, dtl::model::kOriginatorPort, address);
    return route;
}

// The left part is taken by value, so a caller can reuse one prefix for several routes. The copy
// also makes concat(x, x) valid, since b then refers to storage that the insertion does not move.
inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    // For example {1, 2} and {3} give {1, 2, 3}; an empty b leaves a as it was.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace modeltest

// Generates a large network description for the benchmarks of the host library: Ethernet
// bridges with a chassis of modules, and stand-alone drives and I/O adapters, `devices`
// devices in all. Not kept in the repository: the benchmarks write it when they run.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hostbench {

inline void append(std::string& out, std::initializer_list<std::string_view> parts) {
    for (auto part : parts) {
        out.append(part);
    }
}

inline void appendIdentity(std::string& out, size_t serial, int deviceType, int productCode,
                           std::string_view name) {
    append(out, {R"({"vendorId": 1207, "deviceType": )", std::to_string(deviceType),
                 R"(, "productCode": )", std::to_string(productCode),
                 R"(, "revision": [3, 1], "status": "0x0034", "serialNumber": )",
                 std::to_string(serial), R"(, "productName": ")", name,
                 R"(", "subMinorRevision": 1, "hardwareRevision": [1, 0]})"});
}

// The address of the n-th device of the driver's network.
inline std::string address(size_t n) {
    std::string text;
    append(text, {"10.", std::to_string(1 + n / 250 / 250), ".", std::to_string(n / 250 % 250), ".",
                  std::to_string(1 + n % 250)});
    return text;
}

// Every kBridgeEvery-th device of the driver's network is a bridge with kModules modules.
inline constexpr size_t kModules = 6;
inline constexpr size_t kBridgeEvery = 3;

inline std::string generateNetwork(size_t devices) {
    std::string json = R"({"name": "Generated", "devices": [)";
    size_t made = 0;
    for (size_t n = 0; made < devices; ++n) {
        append(json, {n > 0 ? ",\n" : "", R"({"address": ")", address(n), R"(", "identity": [)"});
        ++made;
        bool bridge = n % kBridgeEvery == 0 && devices - made >= kModules;
        if (!bridge) {
            bool adapter = n % 2 == 0;
            appendIdentity(json, made, adapter ? 12 : 2, adapter ? 120 : 75,
                           adapter ? "Generated Adapter" : "Generated Drive");
            json += adapter ? R"(], "ethernetLinks": [{}, {}]})" : "]}";
            continue;
        }
        appendIdentity(json, made, 12, 166, "Generated Bridge");
        json += R"(], "ports": [{"number": 1, "label": "Backplane", "slot": 0, )"
                R"("backplane": {"slots": 8, "modules": [)";
        for (size_t m = 0; m < kModules; ++m) {
            ++made;
            append(json,
                   {m ? "," : "", R"({"slot": )", std::to_string(m + 1), R"(, "identity": [)"});
            appendIdentity(json, made, 7, 41, "Generated Module");
            json += "]}";
        }
        json += "]}}]}";
    }
    return json + "]}";
}

}  // namespace hostbench

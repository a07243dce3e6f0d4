/*
 * Builds the simulated device networks of a stress run and, beside them, the list of what a caller
 * should see from each device. One pass over a device fills both its JSON description and its
 * Device record, so addresses, names and serials in the two agree. The files go out through one
 * checked writer, and a failed write ends the whole call with an exception.
 */
#include "StressNetwork.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace stress {
namespace {

using Json = nlohmann::ordered_json;

// With six answer slots, 20 devices give 7 that answer at once, 4 late and 3 of each other kind.
constexpr int kStressDevices = 20;
constexpr int kRestartDevices = 4;
constexpr std::uint32_t kRestartAfterCalls = 450;
constexpr std::uint32_t kNeverMs = 600000;  // the longest delay a description takes

// Route bytes of an address on the driver's network: port 2, the address's characters, a pad
// to an even count.
std::string networkRoute(const std::string& driver, const std::string& address) {
    std::string text = driver + "! 18 " + std::to_string(address.size());
    for (char c : address) {
        // Without the cast, a byte above 127 would print as a negative number where char is
        // signed.
        text.append(" ").append(std::to_string(static_cast<unsigned char>(c)));
    }
    if (address.size() % 2 != 0) {
        text.append(" 0");
    }
    return text;
}

Json identity(const Device& d) {
    Json all = Json::array();
    for (int k = 0; k < d.components; ++k) {
        // Instances differ in product code, revision and serial. Device numbers stay in the low 16
        // bits, so the step of 0x10000 keeps serials apart: 0x70000001, then 0x70010001.
        all.push_back({{"vendorId", 1207},
                       {"deviceType", 12},
                       {"productCode", 700 + k},
                       {"revision", {1, k}},
                       {"serialNumber", d.serial + static_cast<std::uint32_t>(k) * 0x10000},
                       {"productName", d.name}});
    }
    return all;
}

// A null result means the device needs no behaviour entry; the caller then leaves the key out.
Json behaviour(Answer answer, const Timing& timing) {
    switch (answer) {
        case Answer::AtOnce:
            return nullptr;
        case Answer::Late:
            return {{"delayMs", timing.lateMs}};
        case Answer::Silent:
            return {{"noReply", true}};
        case Answer::AfterTheWait:
            return {{"delayMs", timing.afterTheWaitMs}, {"late", true}};
        case Answer::Never:
            return {{"delayMs", kNeverMs}, {"late", true}};
    }
    return nullptr;
}

void write(const std::string& file, const Json& json) {
    std::ofstream out(file);
    out << json.dump(2) << '\n';
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write " + file);
    }
}

}  // namespace

const char* answerName(Answer answer) {
    switch (answer) {
        case Answer::AtOnce:
            return "at once";
        case Answer::Late:
            return "late";
        case Answer::Silent:
            return "silent";
        case Answer::AfterTheWait:
            return "after the wait";
        case Answer::Never:
            return "never";
    }
    return "?";
}

// The directory must already exist, since opening an output file does not create it. Throws
// std::runtime_error when a file cannot be written.
Networks writeNetworks(const std::string& directory, const Timing& timing) {
    Networks out;
    out.restartAfterCalls = kRestartAfterCalls;
    const Answer answers[] = {Answer::AtOnce, Answer::Late,         Answer::AtOnce,
                              Answer::Silent, Answer::AfterTheWait, Answer::Never};

    Json devices = Json::array();
    for (int n = 1; n <= kStressDevices; ++n) {
        Device d;
        d.driver = "STR-1";
        d.address = "10.70.0." + std::to_string(n);
        // The remainder picks the slot: device 1 is late, 2 answers at once, 3 is silent, and 6
        // wraps to slot 0.
        d.answer = answers[n % std::size(answers)];
        d.name = "Stress " + std::to_string(n) + " (" + answerName(d.answer) + ")";
        d.serial = 0x70000000u + static_cast<std::uint32_t>(n);
        // Cycles through 2, 3 and 1 identity instances for devices 1, 2 and 3.
        d.components = 1 + n % 3;
        d.children = {"A"};
        d.cipPath = networkRoute(d.driver, d.address);
        Json device = {{"address", d.address}, {"name", d.name}, {"identity", identity(d)}};
        if (Json b = behaviour(d.answer, timing); !b.is_null()) {
            device["behaviour"] = b;
        }
        if (n % 5 == 0) {
            device["scanMs"] = 30;
        }
        // Devices 4, 8, 12, 16 and 20 get a module; 20 also has a scan delay, being a multiple of
        // 5.
        const bool chassis = n % 4 == 0;
        Device module;
        if (chassis) {
            d.children.push_back("Backplane");
            module.driver = d.driver;
            // The label and slot here, the " 1 2" ending of the route and the port description
            // below name the same place, port 1 slot 2, and must change together.
            module.address = d.address + "\\Backplane\\2";
            module.answer = d.answer;  // what it forwards takes the bridge's time as well
            module.name = "Module of " + std::to_string(n);
            module.serial = 0x71000000u + static_cast<std::uint32_t>(n);
            module.children = {"Backplane"};
            module.cipPath = d.cipPath + " 1 2";
            device["ports"] =
                Json::array({{{"number", 1},
                              {"label", "Backplane"},
                              {"slot", 0},
                              {"backplane",
                               {{"slots", 4},
                                {"modules", Json::array({{{"slot", 2},
                                                          {"name", module.name},
                                                          {"identity", identity(module)}}})}}}}});
        }
        devices.push_back(device);
        out.devices.push_back(d);
        // In the JSON the module sits inside its chassis, but in the returned list it is an entry
        // of its own right after it.
        if (chassis) {
            out.devices.push_back(module);
        }
    }
    write(directory + "/stress.json", {{"name", "Stress"}, {"devices", devices}});

    Json restarting = Json::array();
    // These keep the Device defaults, an immediate answer and one identity instance, so no
    // behaviour is written.
    for (int n = 1; n <= kRestartDevices; ++n) {
        Device d;
        d.driver = "STR-R";
        d.address = "10.71.0." + std::to_string(n);
        d.name = "Restarting " + std::to_string(n);
        d.serial = 0x72000000u + static_cast<std::uint32_t>(n);
        d.children = {"A"};
        d.cipPath = networkRoute(d.driver, d.address);
        restarting.push_back({{"address", d.address}, {"name", d.name}, {"identity", identity(d)}});
        out.devices.push_back(d);
    }
    // The same constant is returned in restartAfterCalls, so the caller's figure matches the file.
    write(directory + "/restart.json",
          {{"name", "Stress restarts"},
           {"restart", {{"afterCalls", kRestartAfterCalls}, {"repeat", true}}},
           {"devices", restarting}});

    out.configFile = directory + "/config.json";
    write(out.configFile,
          {{"drivers",
            Json::array({{{"name", "STR-1"}, {"type", "SIM"}, {"network", "stress.json"}},
                         {{"name", "STR-R"}, {"type", "SIM"}, {"network", "restart.json"}}})}});
    return out;
}

}  // namespace stress

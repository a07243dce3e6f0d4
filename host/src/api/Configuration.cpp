#include "api/Configuration.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/SameName.h"
#include "dtl/dtl.h"
#include "enip/EnipDriver.h"
#include "model/Description.h"
#include "model/JsonReader.h"

namespace dtl::api {
namespace {

constexpr const char* kBuiltinSource = "built-in plant";
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;
constexpr size_t kMaxDriverName = sizeof(dtldriver_ex::driverName) - 1;
constexpr size_t kMaxAlias = sizeof(dtldriver_ex::driverAlias) - 1;

// Joins message parts (plain concatenation of literals and strings trips a false
// -Wrestrict in GCC 12).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) {
        text.append(part);
    }
    return text;
}

// The file's text, or why it cannot be had; the caller names the file.
bool readFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::error_code code;
    auto size = std::filesystem::file_size(path, code);
    if (code) {
        error = code.message();
        return false;
    }
    if (size > kMaxFileBytes) {
        error = "larger than 64 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    text = content.str();
    return true;
}

std::string driverName(const model::JsonValue& v) {
    std::string name = v.text(kMaxDriverName);
    bool valid =
        !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
        });
    if (!valid) {
        v.fail("expected 1 to 15 letters, digits, \"-\", \"_\" or \".\", starting with a letter");
    }
    return name;
}

// The network description of a SIM driver: its file, or the built-in plant. A network file
// that fails reports its own name.
bool readSimNetwork(const model::JsonValue& d, const std::filesystem::path& file,
                    DriverConfig& driver, std::string& error) {
    std::string networkText;
    if (auto network = d.find("network")) {
        auto path = file.parent_path() / network->text(4096);
        std::string problem;
        if (!readFile(path, networkText, problem)) {
            network->fail(join({"cannot read \"", path.string(), "\": ", problem}));
        }
        driver.networkSource = path.string();
    } else {
        networkText = builtinPlant();
        driver.networkSource = kBuiltinSource;
    }
    auto loaded = model::loadNetwork(networkText, driver.networkSource);
    if (!loaded.network) {
        error = loaded.error;
        return false;
    }
    driver.network = std::move(loaded.network);
    return true;
}

// Reads the configuration file.
Configuration readConfiguration(const std::filesystem::path& file) {
    Configuration config;
    std::string text;
    if (!readFile(file, text, config.error)) {
        config.error = join({file.string(), ": cannot read: ", config.error});
        return config;
    }
    try {
        auto document = model::parseJson(text);
        model::JsonValue top(document, "");
        top.expectObject({"drivers"});
        auto drivers = top.at("drivers").array();
        if (drivers.size() > DTL_MAX_DRIVERS) {
            top.at("drivers").fail("at most 64 drivers");
        }
        for (const auto& d : drivers) {
            DriverConfig driver;
            std::string type = d.at("type").text(16);
            if (type == "ENIP") {
                d.expectObject({"name", "type", "alias", "hosts", "broadcast", "port",
                                "discoveryMs", "maxConnections", "requestTimeoutMs", "bridgeScan",
                                "bridgeScanPrefix"});
                driver.type = DTL_DRIVER_TYPE_ENIP;
                driver.enip =
                    std::make_shared<enip::EnipDriverConfig>(enip::readEnipDriverConfig(d));
            } else if (type == "SIM") {
                d.expectObject({"name", "type", "alias", "network"});
            } else {
                d.at("type").fail("unknown driver type (this library offers \"SIM\" and \"ENIP\")");
            }
            driver.name = driverName(d.at("name"));
            for (const auto& other : config.drivers) {
                if (sameName(other.name, driver.name)) {
                    d.at("name").fail("a driver named " + other.name + " exists already");
                }
            }
            driver.alias = driver.name;
            if (auto alias = d.find("alias")) {
                driver.alias = alias->text(kMaxAlias);
            }
            if (driver.type == DTL_DRIVER_TYPE_SIM &&
                !readSimNetwork(d, file, driver, config.error)) {
                return {{}, config.error};
            }
            config.drivers.push_back(std::move(driver));
        }
    } catch (const model::JsonError& e) {
        return {{}, join({file.string(), ": ", e.what()})};
    }
    return config;
}

}  // namespace

Configuration loadConfiguration() {
    const char* file = std::getenv(kConfigVariable);
    if (file != nullptr && *file != '\0') {
        return readConfiguration(file);
    }
    Configuration config;
    auto loaded = model::loadNetwork(builtinPlant(), kBuiltinSource);
    if (!loaded.network) {
        config.error = loaded.error;
        return config;
    }
    DriverConfig sim;
    sim.name = "SIM-1";
    sim.alias = "SIM-1";
    sim.network = std::move(loaded.network);
    sim.networkSource = kBuiltinSource;
    config.drivers.push_back(std::move(sim));
    return config;
}

}  // namespace dtl::api

/*
 * Builds the driver list from JSON text, taken from the file that the environment variable names
 * or from a built-in default. A field that breaks a rule ends the reading with a model::JsonError,
 * which the function that chose the text turns into the error string; a kind's own reader can also
 * fail by returning no settings and leaving its message in config.error. Both ways the result has
 * an error and no drivers, even when earlier entries were good.
 */
#include "api/Configuration.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "api/SameName.h"
#include "dtl/dtl.h"
#include "model/JsonReader.h"
#include "model/TextFile.h"

namespace dtl::api {
namespace {

// One less than the array leaves room for the terminating zero. The message in driverName spells
// this limit out as 15, so the two must change together.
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

std::string driverName(const model::JsonValue& v) {
    std::string name = v.text(kMaxDriverName);
    // The empty test must come first, because name[0] is read next. The casts matter too: isalpha
    // and isalnum are undefined for negative char values.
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

// The registered kind of an entry's "type".
const DriverKind& driverKind(const model::JsonValue& type) {
    const std::string name = type.text(16);
    std::string offered;
    for (const DriverKind* kind : driverKinds()) {
        if (name == kind->name()) {
            return *kind;
        }
        // Collects the names for the failure message, as in "A" and "B"; a match returns before it
        // is used.
        offered += offered.empty() ? "" : " and ";
        offered += join({"\"", kind->name(), "\""});
    }
    type.fail(join({"unknown driver type (this library offers ", offered, ")"}));
}

// The drivers of a configuration document; `directory` is its file's, for the files it names.
Configuration readDrivers(const std::string& text, const std::filesystem::path& directory) {
    Configuration config;
    auto document = model::parseJson(text);
    model::JsonValue top(document, "");
    top.expectObject({"drivers"});
    auto drivers = top.at("drivers").array();
    if (drivers.empty()) {
        top.at("drivers").fail("at least one driver");  // a library with none offers nothing
    }
    if (drivers.size() > DTL_MAX_DRIVERS) {
        top.at("drivers").fail("at most 64 drivers");
    }
    for (const auto& d : drivers) {
        DriverConfig driver;
        driver.kind = &driverKind(d.at("type"));
        driver.name = driverName(d.at("name"));
        // Compares with the entries already accepted, so of two drivers with the same name the
        // later one is reported.
        for (const auto& other : config.drivers) {
            if (sameName(other.name, driver.name)) {
                d.at("name").fail("a driver named " + other.name + " exists already");
            }
        }
        driver.alias = driver.name;
        if (auto alias = d.find("alias")) {
            driver.alias = alias->text(kMaxAlias);
        }
        driver.settings = driver.kind->read(d, directory, config.error);
        if (!driver.settings) {
            return {{}, config.error};
        }
        config.drivers.push_back(std::move(driver));
    }
    return config;
}

// Reads the configuration file.
Configuration readConfiguration(const std::filesystem::path& file) {
    std::string text;
    std::string error;
    if (!model::readTextFile(file, text, error)) {
        return {{}, join({file.string(), ": cannot read: ", error})};
    }
    try {
        // Relative to the working directory if the variable is: "conf/a.json" passes "conf", a
        // bare "a.json" an empty path.
        return readDrivers(text, file.parent_path());
    } catch (const model::JsonError& e) {
        return {{}, join({file.string(), ": ", e.what()})};
    }
}

// Without a configuration file: one SIM driver, with the built-in plant.
constexpr const char* kDefaultConfiguration = R"({"drivers": [{"name": "SIM-1", "type": "SIM"}]})";

}  // namespace

Configuration loadConfiguration() {
    // An empty value counts as unset and selects the default.
    const char* file = std::getenv(kConfigVariable);
    if (file != nullptr && *file != '\0') {
        return readConfiguration(file);
    }
    try {
        return readDrivers(kDefaultConfiguration, {});
    } catch (const model::JsonError& e) {
        return {{}, join({"the default configuration: ", e.what()})};
    }
}

}  // namespace dtl::api

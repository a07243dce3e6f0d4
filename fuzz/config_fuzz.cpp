// Arbitrary text as the host library's configuration file (DTL_TORVE_CONFIG). An unusable one
// must be refused with an error naming the file; a usable one must give drivers that fit the
// driver records: at most 64, names of 1 to 15 letters, digits, "-", "_", "." starting with a
// letter and unique whatever the case, aliases of at most 19 characters, no control characters,
// and each SIM driver with its network. "network": "net.json" names a small network beside it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "api/Configuration.h"
#include "sim/SimKind.h"

namespace {

// The lambda runs once per process, on the first call; later inputs reuse the same directory and
// overwrite the same configuration file.
const std::string& configFile() {
    static const std::string file = [] {
        // mkdtemp replaces the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/config-fuzz-XXXXXX";
        const std::string directory = mkdtemp(pattern) ? pattern : "/tmp";
        // The temporary stream closes at the end of this statement, so the network file is
        // complete before any configuration refers to it.
        std::ofstream(directory + "/net.json")
            << R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": 1,
                "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 1,
                "productName": "P"}]}]})";
        const std::string config = directory + "/config.json";
        setenv(dtl::api::kConfigVariable, config.c_str(), 1);
        static std::string made;
        made = directory;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return config;
    }();
    return file;
}

// Aborting is what makes the fuzzer record the input; the text tells which rule failed.
[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count as
// a control character.
bool plainText(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& file = configFile();
    {
        // The block closes the stream, and so flushes it, before loadConfiguration reads the file.
        // Truncating leaves nothing of a longer earlier input.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto config = dtl::api::loadConfiguration();
    if (!config.error.empty()) {
        // Keeps the trailing slash. The directory is compared, not the file, since the error may
        // name either the configuration or net.json beside it.
        const std::string directory = file.substr(0, file.rfind('/') + 1);
        if (config.error.rfind(directory, 0) != 0) {
            broken("an error that names no file of the configuration", config.error);
        }
        return 0;
    }
    if (config.drivers.empty() || config.drivers.size() > DTL_MAX_DRIVERS) {
        broken("a number of drivers out of range", std::to_string(config.drivers.size()));
    }
    std::set<std::string> names;
    for (const auto& d : config.drivers) {
        // Strictly less than the field's size leaves room for the terminator: 16 bytes hold at
        // most 15 characters. The casts are needed because the character functions are undefined
        // for negative values.
        const bool nameFits = !d.name.empty() && d.name.size() < sizeof(dtldriver_ex::driverName) &&
                              std::isalpha(static_cast<unsigned char>(d.name[0])) &&
                              std::all_of(d.name.begin(), d.name.end(), [](char c) {
                                  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' ||
                                         c == '_' || c == '.';
                              });
        if (!nameFits) {
            broken("a driver name that does not fit its record", d.name);
        }
        // Upper-casing makes names that differ only in case collide: "Sim-1" after "SIM-1" gives
        // the same key, and the insert fails.
        std::string upper = d.name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
            return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        });
        if (!names.insert(upper).second) {
            broken("two drivers of one name", d.name);
        }
        if (d.alias.size() >= sizeof(dtldriver_ex::driverAlias) || !plainText(d.alias)) {
            broken("an alias that does not fit its record", d.alias);
        }
        // Null both for missing settings and for settings of another type.
        const auto* sim = dynamic_cast<const dtl::sim::SimSettings*>(d.settings.get());
        // The null tests come first because the comparison dereferences kind. It then requires
        // both sides to agree: a SIM driver has a network, and a driver of another type has no SIM
        // settings that hold one.
        if (d.kind == nullptr || d.settings == nullptr ||
            (d.kind->type() == DTL_DRIVER_TYPE_SIM) !=
                (sim != nullptr && sim->network != nullptr)) {
            broken("a driver without what its type needs", d.name);
        }
    }
    return 0;
}

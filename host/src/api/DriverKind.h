// A kind of driver the library offers ("SIM", "ENIP"), as the driver registers it: its type
// name in the configuration, a reader of its own fields of a configuration entry, and what
// builds its drivers in a session. The API layer knows drivers only through this and through
// api::Driver; the kinds offered are listed in drivers/Registry.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/Driver.h"
#include "model/JsonReader.h"

namespace dtl::api {

// What a kind's reader made of a configuration entry; only that kind knows its contents.
struct DriverSettings {
    virtual ~DriverSettings() = default;
};

// The drivers of one kind in one session, and what they share there (the ENIP drivers' I/O
// thread).
class DriverGroup {
public:
    virtual ~DriverGroup() = default;
    // A driver of settings that this kind's reader made; null with `error` when it cannot be
    // served. May throw std::system_error when a thread cannot start.
    virtual std::unique_ptr<Driver> make(DriverIdentity identity, const DriverSettings& settings,
                                         std::string& error) = 0;
    // Session shutdown, after every driver of the group was cancelled: stops what they share,
    // waiting for nothing beyond a short bound.
    virtual void stop() = 0;
};

class DriverKind {
public:
    virtual ~DriverKind() = default;

    virtual const char* name() const = 0;  // the entry's "type"
    virtual uint16_t type() const = 0;     // DTL_DRIVER_TYPE_*

    // Reads the kind's own fields of a configuration entry whose "name", "type" and "alias" the
    // caller reads; a key of neither is an error. `directory` is the configuration file's, for
    // the files an entry names. A problem with a field goes through JsonValue::fail, naming it;
    // one that names its own file (a network description) is returned as null with `error`.
    virtual std::shared_ptr<const DriverSettings> read(const model::JsonValue& entry,
                                                       const std::filesystem::path& directory,
                                                       std::string& error) const = 0;

    // The group of a session that has drivers of this kind; `nextOid` numbers their nodes.
    virtual std::unique_ptr<DriverGroup> startGroup(
        std::shared_ptr<std::atomic<uint32_t>> nextOid) const = 0;
};

// The kinds this library offers, in the order its error texts name them (drivers/Registry.cpp).
const std::vector<const DriverKind*>& driverKinds();

}  // namespace dtl::api

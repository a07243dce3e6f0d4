/*
 * Turns a configuration entry of type ENIP into drivers. EnipKind::read() parses the entry into
 * settings, startGroup() makes a group around the shared node counter, and the group's make()
 * builds drivers from such settings on one I/O thread that they share. stop() ends that thread.
 */
#include "enip/EnipKind.h"

#include "dtl/dtl.h"
#include "enip/EnipConfig.h"
#include "enip/EnipDriver.h"
#include "enip/IoThread.h"

namespace dtl::enip {
namespace {

struct EnipSettings : api::DriverSettings {
    EnipDriverConfig config;
};

// The I/O thread starts with the group's first driver.
class EnipGroup final : public api::DriverGroup {
public:
    explicit EnipGroup(std::shared_ptr<std::atomic<uint32_t>> nextOid)
        : nextOid_(std::move(nextOid)) {}

    std::unique_ptr<api::Driver> make(api::DriverIdentity identity,
                                      const api::DriverSettings& settings, std::string&) override {
        // When startIoThread() throws, io_ stays null, so the next make() tries again.
        if (!io_) {
            io_ = startIoThread();
        }
        // The cast is unchecked: `settings` must be an object that EnipKind::read() made.
        return makeEnipDriver(std::move(identity),
                              static_cast<const EnipSettings&>(settings).config, io_, nextOid_);
    }
    // A group that made no driver has no thread to stop. io_ stays set afterwards, so a later
    // make() would not start a new thread.
    void stop() override {
        if (io_) {
            stopIoThread(*io_);
        }
    }

private:
    std::shared_ptr<std::atomic<uint32_t>> nextOid_;
    std::shared_ptr<IoThread> io_;
};

class EnipKind final : public api::DriverKind {
public:
    const char* name() const override { return "ENIP"; }
    uint16_t type() const override { return DTL_DRIVER_TYPE_ENIP; }

    std::shared_ptr<const api::DriverSettings> read(const model::JsonValue& entry,
                                                    const std::filesystem::path&,
                                                    std::string&) const override {
        entry.expectObject({"name", "type", "alias", "hosts", "broadcast", "port", "discoveryMs",
                            "maxConnections", "requestTimeoutMs", "bridgeScan",
                            "bridgeScanPrefix"});
        auto settings = std::make_shared<EnipSettings>();
        settings->config = readEnipDriverConfig(entry);
        return settings;
    }

    std::unique_ptr<api::DriverGroup> startGroup(
        std::shared_ptr<std::atomic<uint32_t>> nextOid) const override {
        return std::make_unique<EnipGroup>(std::move(nextOid));
    }
};

}  // namespace

// The object is created on the first call and never deleted, so the reference stays valid through
// static destruction.
const api::DriverKind& enipDriverKind() {
    static const EnipKind* const kind = new EnipKind();  // for calls made while the process exits
    return *kind;
}

}  // namespace dtl::enip

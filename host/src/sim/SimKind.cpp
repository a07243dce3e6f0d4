/*
 * Turns a configuration entry into a running simulated driver. read() loads the network
 * description into a SimSettings, startGroup() makes a group that borrows the kind's script
 * progress, and make() builds a driver from both. The settings given to make() must come from this
 * kind's read(), since they are cast without a check.
 */
#include "sim/SimKind.h"

#include "dtl/dtl.h"
#include "model/Description.h"
#include "model/TextFile.h"
#include "sim/ScriptProgress.h"
#include "sim/SimDriver.h"

namespace dtl::sim {
namespace {

constexpr const char* kBuiltinSource = "built-in plant";
class SimGroup final : public api::DriverGroup {
public:
    SimGroup(ScriptProgress& progress, std::shared_ptr<std::atomic<uint32_t>> nextOid)
        : progress_(progress), nextOid_(std::move(nextOid)) {}

    std::unique_ptr<api::Driver> make(api::DriverIdentity identity,
                                      const api::DriverSettings& settings,
                                      std::string& error) override {
        const auto& sim = static_cast<const SimSettings&>(settings);
        auto driver = std::make_unique<SimDriver>(std::move(identity), sim.network,
                                                  sim.networkSource, progress_, *nextOid_);
        // The tree exists only once the driver is built, so the check follows construction;
        // returning null destroys the driver again, which stops its reply queue.
        if (!driver->tree().overlongPath().empty()) {
            error = sim.networkSource + ": the browse path \"" + driver->tree().overlongPath() +
                    "\" is longer than the library accepts";
            return nullptr;
        }
        return driver;
    }
    // The group runs nothing of its own; each driver ends its waits and replies through
    // cancelAll().
    void stop() override {}

private:
    ScriptProgress& progress_;
    // Held as a shared pointer because the drivers are given only a plain reference to the
    // counter.
    std::shared_ptr<std::atomic<uint32_t>> nextOid_;
};

class SimKind final : public api::DriverKind {
public:
    const char* name() const override { return "SIM"; }
    uint16_t type() const override { return DTL_DRIVER_TYPE_SIM; }

    // The network description: its file, or the built-in plant. A network file that fails
    // reports its own name.
    std::shared_ptr<const api::DriverSettings> read(const model::JsonValue& entry,
                                                    const std::filesystem::path& directory,
                                                    std::string& error) const override {
        entry.expectObject({"name", "type", "alias", "network"});
        auto settings = std::make_shared<SimSettings>();
        std::string networkText;
        if (auto network = entry.find("network")) {
            // A relative name is taken from `directory`; an absolute one replaces it, as the path
            // operator / does.
            auto path = directory / network->text(4096);
            std::string problem;
            if (!model::readTextFile(path, networkText, problem)) {
                std::string why = "cannot read \"";
                why.append(path.string()).append("\": ").append(problem);
                // An unreadable file is reported through the entry's own value, while a
                // description that does not load is reported through `error` below.
                network->fail(why);
            }
            settings->networkSource = path.string();
        } else {
            networkText = builtinPlant();
            settings->networkSource = kBuiltinSource;
        }
        auto loaded = model::loadNetwork(networkText, settings->networkSource);
        if (!loaded.network) {
            error = loaded.error;
            return nullptr;
        }
        settings->network = std::move(loaded.network);
        return settings;
    }

    std::unique_ptr<api::DriverGroup> startGroup(
        std::shared_ptr<std::atomic<uint32_t>> nextOid) const override {
        return std::make_unique<SimGroup>(progress_, std::move(nextOid));
    }

private:
    // Mutable because startGroup() is const yet its groups advance the scripts; ScriptProgress
    // locks its own maps. The groups keep a reference to it, so the kind must outlive them.
    mutable ScriptProgress progress_;
};

}  // namespace

const api::DriverKind& simDriverKind() {
    static const SimKind* const kind = new SimKind();  // never destroyed, as the library's state
    return *kind;
}

}  // namespace dtl::sim

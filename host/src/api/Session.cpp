#include "api/Session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace dtl::api {
namespace {

// The machine's name, upper-cased, as the workstation node and the server name show it.
std::string workstationName() {
    char name[HOST_NAME_MAX + 1] = {};
    std::string result;
    if (gethostname(name, sizeof name - 1) == 0) {
        result = name;
    }
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](char c) { return c == '!' || c == '\\' || c == ' '; }),
                 result.end());
    if (result.empty()) {
        result = "WORKSTATION";
    }
    result.resize(std::min(result.size(), sizeof(dtldriver_ex::serverName) - 1));
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

bool sameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::shared_ptr<Session> Session::create(uint64_t generation, uint32_t maxDrivers,
                                         Configuration config, sim::ScriptProgress& progress,
                                         std::string& error) {
    std::shared_ptr<Session> session(new Session(generation, maxDrivers));
    auto& ws = session->workstation_;
    ws.type = DTL_NODE_TYPE_WORKSTATION;
    ws.path = workstationName();
    ws.displayName = ws.path;
    ws.catalog = "Workstation";
    ws.icon = "workstation";
    ws.oid = 1;
    ws.flags = config.drivers.empty() ? 0 : DTL_NODE_HAS_CHILDREN;
    static const auto* const kNoScript = new model::BrowseScript();  // outlives process exit
    ws.script = kNoScript;

    uint32_t nextOid = 2;
    for (auto& driver : config.drivers) {
        auto sim = std::make_unique<sim::SimDriver>(
            sim::DriverIdentity{ws.path, driver.name, driver.alias, driver.networkSource},
            std::move(driver.network), progress, session->stop_, nextOid);
        if (!sim->tree().overlongPath().empty()) {
            error = driver.networkSource + ": the browse path \"" + sim->tree().overlongPath() +
                    "\" is longer than the library accepts";
            return nullptr;
        }
        session->drivers_.push_back(std::move(sim));
    }
    session->dispatcher_ = Dispatcher::start();
    return session;
}

int32_t Session::findNode(const PathText& path, NodeRef& node) {
    if (!sameText(path.workstation, workstation_.path)) {
        return DTL_E_UNKNOWN_PATH;
    }
    if (path.kind == PathText::Kind::Workstation) {
        node = {&workstation_, nullptr, 0};
        return DTL_SUCCESS;
    }
    if (path.kind != PathText::Kind::Browse) {
        return DTL_E_UNKNOWN_PATH;
    }
    for (const auto& driver : drivers_) {
        if (driver->identity().name != path.driver) {
            continue;
        }
        auto index = driver->tree().find(path.browse);
        if (!index) {
            return DTL_E_UNKNOWN_PATH;
        }
        node = {&driver->tree().node(*index), driver.get(), *index};
        return DTL_SUCCESS;
    }
    return DTL_E_UNKNOWN_PATH;
}

std::vector<const sim::BrowseNode*> Session::driverNodes() const {
    std::vector<const sim::BrowseNode*> nodes;
    for (const auto& driver : drivers_) {
        nodes.push_back(&driver->tree().node(0));
    }
    return nodes;
}

int32_t Session::resolveRoute(const PathText& path, Route& route) {
    if (path.kind == PathText::Kind::CipRoute) {
        for (size_t i = 0; i < drivers_.size(); ++i) {
            if (drivers_[i]->identity().name == path.driver) {
                route = {i, path.route};
                return drivers_[i]->admit() ? DTL_SUCCESS : DTL_E_NOT_INITIALIZED;
            }
        }
        return DTL_E_UNKNOWN_PATH;
    }
    NodeRef node;
    if (int32_t status = findNode(path, node); status != DTL_SUCCESS) {
        return status;
    }
    if (node.driver == nullptr) {
        return DTL_E_UNKNOWN_PATH;  // the workstation has no route
    }
    auto found = std::find_if(drivers_.begin(), drivers_.end(),
                              [&](const auto& d) { return d.get() == node.driver; });
    route.driver = static_cast<size_t>(found - drivers_.begin());
    route.route = node.node->device != nullptr ? node.node->device->route : std::vector<uint8_t>{};
    return node.driver->admit() ? DTL_SUCCESS : DTL_E_NOT_INITIALIZED;
}

std::vector<Completion> Session::shutdown() {
    stop_.stop();
    return dispatcher_->stop();
}

}  // namespace dtl::api

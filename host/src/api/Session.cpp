/*
 * Builds the drivers of one initialisation, matches path texts to them and takes them down again.
 * create fills in the workstation node first, because each driver's identity carries its path.
 * resolveRoute combines ownPath, findDriver and the driver's own resolve, in that order. Drivers
 * are kept in configuration order, and a route refers to its driver by the index in that list.
 */
#include "api/Session.h"

#include <algorithm>
#include <cctype>

#include "api/Diagnostics.h"
#include "api/MachineName.h"
#include "api/SameName.h"

namespace dtl::api {
namespace {

// The machine's name, upper-cased, as the workstation node and the server name show it.
std::string workstationName() {
    std::string failure;
    std::string result = machineName(failure);
    if (!failure.empty()) {
        diagnose("the machine's name: " + failure + "; the workstation is named WORKSTATION");
    }
    // "!" and "\" separate the parts of a path, so a name that held one could not be parsed back
    // out of a browse path.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](char c) { return c == '!' || c == '\\' || c == ' '; }),
                 result.end());
    if (result.empty()) {
        result = "WORKSTATION";
    }
    // Leaves room for the terminating null in serverName.
    result.resize(std::min(result.size(), sizeof(dtldriver_ex::serverName) - 1));
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace

std::shared_ptr<Session> Session::create(uint64_t generation, uint32_t maxDrivers,
                                         Configuration config, std::string& error) {
    std::shared_ptr<Session> session(new Session(generation, maxDrivers));
    auto& ws = session->workstation_;
    ws.type = DTL_NODE_TYPE_WORKSTATION;
    ws.path = workstationName();
    ws.displayName = ws.path;
    ws.catalog = "Workstation";
    ws.icon = "workstation";
    ws.oid = 1;
    ws.flags = config.drivers.empty() ? 0 : DTL_NODE_HAS_CHILDREN;

    std::vector<const DriverKind*> groupKinds;
    for (auto& driver : config.drivers) {
        auto known = std::find(groupKinds.begin(), groupKinds.end(), driver.kind);
        // groupKinds and groups_ grow in step, so one index serves both. For a new kind the index
        // is the old size, which is where the push puts its group: kinds A, B, A use groups 0, 1,
        // 0.
        const size_t group = static_cast<size_t>(known - groupKinds.begin());
        if (known == groupKinds.end()) {
            groupKinds.push_back(driver.kind);
            session->groups_.push_back(driver.kind->startGroup(session->nextOid_));
        }
        DriverIdentity identity{ws.path, driver.name, driver.alias, driver.kind->type()};
        auto made = session->groups_[group]->make(std::move(identity), *driver.settings, error);
        if (!made) {
            // Dropping the half-built session runs its destructor, which shuts down the drivers
            // and groups made so far.
            return nullptr;
        }
        session->drivers_.push_back(std::move(made));
    }
    return session;
}

Session::~Session() {
    // After an earlier shutdown this one finds the request table empty, but it calls cancelAll and
    // stop again, so drivers and groups must accept both twice.
    shutdown();
}

bool Session::namesWorkstation(std::string_view name) const {
    return sameName(name, workstation_.path);
}

bool Session::ownPath(PathText& path) const {
    if (path.kind == PathText::Kind::Browse) {
        return path.workstationOmitted || namesWorkstation(path.workstation);
    }
    if (path.kind != PathText::Kind::Workstation) {
        return false;
    }
    if (namesWorkstation(path.workstation)) {
        return true;
    }
    const bool namesDriver = std::any_of(drivers_.begin(), drivers_.end(), [&](const auto& d) {
        return sameName(d->identity().name, path.workstation);
    });
    if (namesDriver) {
        path.kind = PathText::Kind::Browse;
        path.workstationOmitted = true;
        // The name alone serves as browse path and driver; both are copied before the workstation
        // view is cleared.
        path.browse = path.driver = path.workstation;
        path.workstation = {};
    }
    return namesDriver;
}

Driver* Session::findDriver(PathText& path, std::string& spelled) const {
    for (const auto& driver : drivers_) {
        const std::string& name = driver->identity().name;
        if (!sameName(name, path.driver)) {
            continue;
        }
        if (path.kind == PathText::Kind::Browse && path.driver != name) {
            spelled = name;
            spelled += path.browse.substr(path.driver.size());
            path.browse = spelled;
            path.driver = name;
        }
        return driver.get();
    }
    return nullptr;
}

int32_t Session::resolveRoute(const PathText& given, Route& route) {
    // Works on a copy, since ownPath and findDriver may rewrite the path; `spelled` lives here so
    // that it outlasts the call to resolve.
    PathText path = given;
    std::string spelled;
    // A CIP route names a driver and no workstation, so it skips ownPath, which would answer false
    // for it.
    bool named = path.kind == PathText::Kind::CipRoute || ownPath(path);
    Driver* driver = named ? findDriver(path, spelled) : nullptr;
    if (driver == nullptr) {
        return DTL_E_UNKNOWN_PATH;  // the workstation has no route
    }
    auto found = std::find_if(drivers_.begin(), drivers_.end(),
                              [&](const auto& d) { return d.get() == driver; });
    route.driver = static_cast<size_t>(found - drivers_.begin());
    if (path.kind == PathText::Kind::CipRoute) {
        route.route = path.route;
    } else if (int32_t status = driver->resolve(path.browse, route.route); status != DTL_SUCCESS) {
        return status;
    }
    // Comes last, so that a path that fails to resolve is not counted as a call.
    return driver->admit() ? DTL_SUCCESS : DTL_E_NOT_INITIALIZED;
}

std::vector<Completion> Session::shutdown() {
    // Closed before the drivers are cancelled, so that no request can be registered behind the
    // cancellation: from here on defer gets id 0 and completes the request with DTL_E_CANCELLED.
    auto pending = requests_->close();
    for (const auto& driver : drivers_) {
        driver->cancelAll();
    }
    for (const auto& group : groups_) {
        group->stop();
    }
    return pending;
}

}  // namespace dtl::api

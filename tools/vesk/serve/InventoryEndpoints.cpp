// The inventory endpoints: the walk and the readings of vesk inventory, streamed as events as
// each device is read, or sent whole.
#include <mutex>

#include "../Answers.h"
#include "../Csv.h"
#include "../Progress.h"
#include "../TerminalText.h"
#include "Endpoints.h"
#include "Responses.h"

namespace vesk::serve {
namespace {

// As vesk inventory's default.
constexpr unsigned kJobs = 8;

// What a read inventory gives to whoever shows it: each device as it is read, in tree order.
using DeviceSink = std::function<void(const WalkedNode& device, const DeviceReading& reading,
                                      std::size_t done, std::size_t total)>;

// A walk tells how many devices it has found each time this many more are found.
constexpr std::size_t kFoundStep = 32;

// Walks and reads the devices below `path`; the walk's tree stays in `tree`. `known`, when
// set, learns how many devices there are to read: as the walk finds them, one call at a time,
// and all of them before the first is read.
std::optional<Failure> readInventory(const std::string& path, WalkedTree& tree,
                                     const DeviceSink& sink,
                                     const std::function<void(std::size_t total)>& known = {}) {
    Progress hidden(Progress::Hidden{});
    std::mutex guard;  // over `found` and the calls of `known` from the walk's threads
    std::size_t found = 0;
    const auto foundOne = [&] {
        std::lock_guard hold(guard);
        if (++found % kFoundStep == 0) {
            known(found);
        }
    };
    if (auto failed = walkForInventory(path, kJobs, hidden, tree,
                                       known ? std::function<void()>(foundOne) : nullptr)) {
        return failed;
    }
    if (known) {
        known(tree.nodes.size());
    }
    std::vector<std::u16string> paths;
    paths.reserve(tree.nodes.size());
    for (const WalkedNode& node : tree.nodes) {
        paths.push_back(node.info.Path.value_or(u""));
    }
    std::size_t done = 0;
    readDevices(VeskWrapper::BrowseProvider::Instance(), paths, kJobs, hidden,
                [&](std::size_t i, DeviceReading&& reading) {
                    sink(tree.nodes[i], reading, ++done, paths.size());
                });
    return std::nullopt;
}

// One server-sent event; the JSON on one line, as the data line must be.
std::string event(const char* name, const Json& data) {
    return std::string("event: ") + name +
           "\ndata: " + jsonSafe(data.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           "\n\n";
}

}  // namespace

HttpResponse inventoryEventsEndpoint(const std::string& path) {
    HttpResponse response;
    response.contentType = "text/event-stream";
    response.stream = [path](const BodyWriter& write) {
        bool open = write(event("start", Json{{"path", path}}));
        Json devices = Json::array();
        WalkedTree tree;
        const auto failed = readInventory(
            path, tree,
            [&](const WalkedNode& device, const DeviceReading& reading, std::size_t done,
                std::size_t total) {
                Json row = inventoryDeviceJson(device, reading);
                // A client that has gone gets nothing more; the readings end as they would.
                open = open && write(event("row", row)) &&
                       write(event("progress", Json{{"done", done}, {"total", total}}));
                devices.push_back(std::move(row));
            },
            [&](std::size_t total) {
                open = open && write(event("progress", Json{{"done", 0}, {"total", total}}));
            });
        if (!open) {
            return;
        }
        if (failed) {
            write(event("failed", errorJson(*failed)));
        } else {
            write(event("end", inventoryJson(path, std::move(devices), tree)));
        }
    };
    return response;
}

HttpResponse inventoryJsonEndpoint(const std::string& path) {
    Json devices = Json::array();
    WalkedTree tree;
    if (const auto failed = readInventory(
            path, tree,
            [&](const WalkedNode& device, const DeviceReading& reading, std::size_t, std::size_t) {
                devices.push_back(inventoryDeviceJson(device, reading));
            })) {
        return failureResponse(*failed);
    }
    return attachment(jsonResponse(inventoryJson(path, std::move(devices), tree)),
                      "inventory.json");
}

HttpResponse inventoryCsvEndpoint(const std::string& path) {
    std::string csv = csvRecord(inventoryColumns());
    WalkedTree tree;
    if (const auto failed =
            readInventory(path, tree,
                          [&](const WalkedNode& device, const DeviceReading& reading, std::size_t,
                              std::size_t) { csv += csvRecord(inventoryRow(device, reading)); })) {
        return failureResponse(*failed);
    }
    HttpResponse response;
    response.contentType = "text/csv";
    response.body = std::move(csv);
    return attachment(std::move(response), "inventory.csv");
}

}  // namespace vesk::serve

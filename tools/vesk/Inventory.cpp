#include "Inventory.h"

#include <mutex>
#include <optional>

#include "Parallel.h"
#include "Progress.h"
#include "Recovery.h"

namespace vesk {

namespace {

DeviceReading readOnce(VeskWrapper::BrowseProvider& provider, const std::u16string& path) {
    DeviceReading reading;
    reading.identity =
        provider.GetAllProperties(path, 1, reading.identityResult, reading.productName);
    // An empty bag with result 0 comes only from a provider that is not initialised.
    if (reading.identity.empty() && reading.identityResult == DTL_SUCCESS) {
        reading.identityResult = DTL_E_NOT_INITIALIZED;
    }
    reading.components = provider.NumberOfSubComponents(path, reading.componentsResult);
    std::uint32_t addressed = 0;
    reading.twoActiveLinks =
        provider.HasAtLeastTwoActiveEthernetPorts(path, addressed, reading.linksResult);
    return reading;
}

DeviceReading readDevice(VeskWrapper::BrowseProvider& provider, const std::u16string& path) {
    return recovered(
        provider, [&] { return readOnce(provider, path); },
        [](const DeviceReading& reading) {
            // A reset spoils whichever of the three readings it meets.
            for (const std::uint32_t result :
                 {reading.identityResult, reading.componentsResult, reading.linksResult}) {
                if (resetResult(result)) {
                    return result;
                }
            }
            return reading.identityResult;
        });
}

}  // namespace

bool linksUnread(std::uint32_t linksResult) {
    switch (linksResult) {
        case DTL_SUCCESS:
        case DTL_E_CIP_BASE | 0x05:  // path destination unknown: no Ethernet Link class
        case DTL_E_CIP_BASE | 0x16:  // object does not exist
        case DTL_E_CIP_BASE | 0x0F:  // privilege violation: counted as two links up
        case DTL_E_CIP_BASE | 0x1F:  // vendor specific error: likewise
            return false;
        default:
            return true;
    }
}

namespace {

// Reads every path on up to `jobs` threads, makes each reading into an Item there, and hands the
// items to `sink` in path order as soon as each and those before it are ready.
template <typename Item, typename Make, typename Sink>
void readInOrder(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const Make& make, const Sink& sink) {
    // `output` is held by whoever writes (the sink and the progress line), so that batches go
    // out one at a time and in order; `guard` only over `done` and `next`, taken inside
    // `output` or alone, never around a write.
    std::mutex output;
    std::mutex guard;
    std::vector<std::optional<Item>> done(paths.size());
    std::size_t next = 0;  // the first item not yet given to the sink

    // Hands over the items that are ready in order. Runs with `output` held.
    auto deliver = [&] {
        std::vector<Item> ready;
        std::size_t first = 0;
        {
            std::lock_guard hold(guard);
            first = next;
            for (; next < done.size() && done[next]; ++next) {
                ready.push_back(std::move(*done[next]));
                done[next].reset();
            }
        }
        if (ready.empty()) {
            return;
        }
        progress.clear();
        for (std::size_t i = 0; i < ready.size(); ++i) {
            sink(first + i, std::move(ready[i]));
        }
    };

    parallelFor(
        paths.size(), jobs,
        [&](std::size_t i) {
            Item item = make(i, readDevice(provider, paths[i]));
            {
                std::lock_guard hold(guard);
                done[i] = std::move(item);
                if (i != next) {
                    return;  // an earlier item is still missing
                }
            }
            // The item that was waited for writes what is ready, unless another thread is
            // writing: then the next such item or the progress tick takes it.
            std::unique_lock writing(output, std::try_to_lock);
            if (writing) {
                deliver();
            }
        },
        [&](std::size_t count) {
            std::lock_guard writing(output);
            deliver();
            progress.show("reading devices: " + std::to_string(count) + "/" +
                          std::to_string(paths.size()));
        });
    deliver();
    progress.clear();
}

}  // namespace

void readDevices(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const ReadingSink& sink) {
    readInOrder<DeviceReading>(
        provider, paths, jobs, progress,
        [](std::size_t, DeviceReading&& reading) { return std::move(reading); }, sink);
}

void readDevices(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const RowMaker& makeRow, const RowSink& sink) {
    readInOrder<DeviceRow>(provider, paths, jobs, progress, makeRow, sink);
}

}  // namespace vesk

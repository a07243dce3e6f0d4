// One loaded host library: its handle, its entry points, the lock that serialises it and the
// registry of its abandoned requests. Made by the load sequence and never changed, except
// that it is shut down once when it is replaced (the threading contract: ConcurrencyLock.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "binding/ConcurrencyLock.h"
#include "binding/EntryPoints.h"
#include "platform/Library.h"

namespace VeskWrapper::binding {

class Generation {
public:
    // The load sequence: loads the library by name, binds its entry points and initialises it.
    // A library that cannot be loaded, or lacks an entry point, gives a generation without a
    // library, with `failure` saying why; a library that loaded but says it did not start counts
    // as loaded, with its reason in `failure` (empty when it loaded and started).
    static std::shared_ptr<Generation> Load(std::string& failure);

    // The guard is taken once here, before anything can share the generation: MinGW's
    // shared mutex is set up at its first use, and that set-up is not safe when several
    // threads make the first use at once.
    Generation() {
        libraryGuard.lock();
        libraryGuard.unlock();
    }
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    // Whether the load succeeded; it stays so after the shut-down.
    bool Loaded() const { return loaded; }

    // A host call under concurencyLock: `call(entryPoints)`, unless the generation has no library
    // or has been shut down. False when the call was not made.
    template <typename Call>
    bool Serialised(Call&& call) {
        ConcurrencyLock::Hold hold(concurencyLock);
        if (!Loaded() || shutDown) {
            return false;
        }
        call(entryPoints);
        return true;
    }

    // A host call made without concurencyLock: it holds the guard shared, which ShutDown holds
    // exclusively. Answers `notMade` without calling when there is no library any more.
    template <typename Result, typename Call>
    Result Unlocked(Result notMade, Call&& call) {
        std::shared_lock hold(libraryGuard);
        if (!Loaded() || shutDown) {
            return notMade;
        }
        return call(entryPoints);
    }

    // Calls DTL_UNINIT and unloads the library, once. The caller holds concurencyLock.
    void ShutDown();

    ConcurrencyLock concurencyLock;
    // The library must be unloaded and loaded again before further use.
    std::atomic<bool> resetNeeded{false};
    // Requests whose waiter gave up before their completion came; under concurencyLock.
    // Absent once released.
    std::unique_ptr<std::vector<std::uint32_t>> abandonedCalls =
        std::make_unique<std::vector<std::uint32_t>>();

private:
    bool loaded = false;  // set before the generation is shared
    std::unique_ptr<platform::Library> library;
    EntryPoints entryPoints;
    std::shared_mutex libraryGuard;
    bool shutDown = false;  // written under concurencyLock and the guard; read under either
};

}  // namespace VeskWrapper::binding

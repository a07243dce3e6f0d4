/*
 * Every exported function takes the same three steps: it records the call, copies its hook out of
 * the shared State under a lock, then runs that copy with no lock held or, with no hook set, gives
 * a fixed answer. Completions go a separate way: completeLater puts them in a schedule under a
 * second lock, and one detached thread takes them out as they fall due. Because a completion may
 * call the exports, reset() drains the schedule first and only then locks and clears the hooks and
 * the record.
 */
#include "FakeHost.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace fakehost {
namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: the wrapper's end-of-life clean-up may call in while the process exits.
struct State {
    // Guards calls, and hooks wherever this code copies or clears them; writes through hooks()
    // take no lock, so they must not overlap a running export.
    std::mutex mutex;
    Hooks hooks;
    std::vector<Call> calls;
    // Atomic, so that record() can skip a call without touching the mutex when recording is off.
    std::atomic<bool> recording{true};

    std::mutex completionMutex;
    // Serves two kinds of waiter, the worker and drainCompletions, hence notify_all wherever it is
    // signalled.
    std::condition_variable completionChanged;
    // Equal due times keep both entries, in the order they were added.
    std::multimap<Clock::time_point, std::function<void()>> scheduled;
    bool running = false;  // a completion is being run
    bool workerStarted = false;
};

State& state() {
    static auto* single = new State();
    return *single;
}

void record(std::string entry, const char* text, std::vector<uint64_t> numbers) {
    auto& s = state();
    if (!s.recording.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard hold(s.mutex);
    // A std::string must not be built from a null pointer, so a null path is recorded as an empty
    // one.
    s.calls.push_back({std::move(entry), text ? text : "", std::move(numbers)});
}

// Returns a copy so the hook runs after the lock is released: it may itself call an export or
// calls() without deadlocking on the non-recursive mutex, and reset() cannot destroy it midway.
template <typename Hook>
Hook hookCopy(Hook Hooks::*member) {
    auto& s = state();
    std::lock_guard hold(s.mutex);
    return s.hooks.*member;
}

uint64_t number(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

void completionWorker() {
    auto& s = state();
    std::unique_lock hold(s.completionMutex);
    for (;;) {
        if (s.scheduled.empty()) {
            s.completionChanged.wait(hold);
            continue;
        }
        auto due = s.scheduled.begin()->first;
        if (Clock::now() < due) {
            // Wakes early when something is scheduled, then looks at the front again: while it
            // waits for an entry due in 50 ms, one due in 10 ms may have gone ahead of it.
            s.completionChanged.wait_until(hold, due);
            continue;
        }
        auto completion = std::move(s.scheduled.begin()->second);
        s.scheduled.erase(s.scheduled.begin());
        // The entry has left the schedule but not finished; without this flag a drain would see an
        // empty schedule and return too soon.
        s.running = true;
        // Unlocked so that the completion can schedule another one.
        hold.unlock();
        completion();
        hold.lock();
        s.running = false;
        s.completionChanged.notify_all();
    }
}

}  // namespace

Hooks& hooks() {
    return state().hooks;
}

void reset() {
    drainCompletions();
    auto& s = state();
    std::lock_guard hold(s.mutex);
    s.hooks = Hooks{};
    s.calls.clear();
}

void setRecording(bool on) {
    state().recording = on;
}

std::vector<Call> calls() {
    auto& s = state();
    std::lock_guard hold(s.mutex);
    return s.calls;
}

std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const auto& call : calls()) {
        names.push_back(call.entry);
    }
    return names;
}

int count(const std::string& entry) {
    int n = 0;
    for (const auto& call : calls()) {
        n += call.entry == entry ? 1 : 0;
    }
    return n;
}

void completeLater(std::chrono::microseconds delay, std::function<void()> completion) {
    auto& s = state();
    std::lock_guard hold(s.completionMutex);
    // Checked under the lock, so concurrent first calls start just one thread.
    if (!s.workerStarted) {
        std::thread(completionWorker).detach();
        s.workerStarted = true;
    }
    s.scheduled.emplace(Clock::now() + delay, std::move(completion));
    s.completionChanged.notify_all();
}

// Must not be called from a completion: running stays true until that completion returns, so the
// wait could end only by its time limit.
bool drainCompletions() {
    auto& s = state();
    std::unique_lock hold(s.completionMutex);
    return s.completionChanged.wait_for(hold, std::chrono::seconds(20),
                                        [&] { return s.scheduled.empty() && !s.running; });
}

}  // namespace fakehost

using fakehost::hookCopy;
using fakehost::Hooks;
using fakehost::number;
using fakehost::record;

extern "C" {

DTL_RETVAL DTL_CALL DTL_INIT_QMX_EX(uint32_t a, uint32_t b, uint32_t c) {
    record("DTL_INIT_QMX_EX", nullptr, {a, b, c});
    auto hook = hookCopy(&Hooks::init);
    return hook ? hook(a, b, c) : DTL_SUCCESS;
}

// Without a hook it reports success and leaves count and nodes as the caller set them.
DTL_RETVAL DTL_CALL DTL_KELPO_GET_CHILDREN(const char* path, uint32_t browse, uint32_t timeout,
                                           uint32_t* count, _NodeInfo** nodes) {
    record("DTL_KELPO_GET_CHILDREN", path, {browse, timeout});
    auto hook = hookCopy(&Hooks::getChildren);
    return hook ? hook(path, browse, timeout, count, nodes) : DTL_SUCCESS;
}

DTL_RETVAL DTL_CALL DTL_UNINIT(uint32_t a) {
    record("DTL_UNINIT", nullptr, {a});
    auto hook = hookCopy(&Hooks::uninit);
    return hook ? hook(a) : DTL_SUCCESS;
}

dtsa_type* DTL_CALL DTL_CreateDtsaFromPathString(const char* path, uint32_t* error,
                                                 uint32_t flags) {
    record("DTL_CreateDtsaFromPathString", path, {flags});
    auto hook = hookCopy(&Hooks::createDtsaFromPath);
    if (hook) {
        return hook(path, error, flags);
    }
    *error = DTL_E_UNKNOWN_PATH;
    return nullptr;
}

DTL_RETVAL DTL_CALL DTL_DestroyDtsa(dtsa_type* dtsa) {
    record("DTL_DestroyDtsa", nullptr, {number(dtsa)});
    auto hook = hookCopy(&Hooks::destroyDtsa);
    return hook ? hook(dtsa) : DTL_SUCCESS;
}

DTL_RETVAL DTL_CALL DTL_ASA_MSG_CB(dtsa_type* dtsa, int32_t service, const uint8_t* ioi,
                                   const uint8_t* data, uint32_t dataLength, uint8_t* reply,
                                   uint32_t* replyLength, uint8_t* extStatus,
                                   uint32_t* extStatusLength, uint32_t timeout,
                                   DTL_CIP_COMPLETION completion, uint32_t param) {
    // Both length pointers are read here, before the hook, so they must not be null. The cast lets
    // service stand in a list of uint64_t without narrowing; -1 is recorded as 4294967295.
    record("DTL_ASA_MSG_CB", nullptr,
           {number(dtsa), static_cast<uint32_t>(service), dataLength, *replyLength,
            *extStatusLength, timeout, param});
    auto hook = hookCopy(&Hooks::sendMessage);
    // With no hook nothing would run the completion, so the default is a refusal and not success.
    return hook ? hook(dtsa, service, ioi, data, dataLength, reply, replyLength, extStatus,
                       extStatusLength, timeout, completion, param)
                : DTL_E_INVALID_ARGUMENT;
}

DTL_RETVAL DTL_CALL DTL_KELPO_EXPLORE_PATH(uint32_t pathType, const char* path, uint32_t timeout,
                                           uint32_t* result) {
    record("DTL_KELPO_EXPLORE_PATH", path, {pathType, timeout});
    auto hook = hookCopy(&Hooks::explorePath);
    return hook ? hook(pathType, path, timeout, result) : DTL_SUCCESS;
}

DTL_RETVAL DTL_CALL DTL_DRIVER_LIST_EX(dtldriver_ex* drivers, uint32_t* count, uint32_t timeout) {
    record("DTL_DRIVER_LIST_EX", nullptr, {number(drivers), timeout});
    auto hook = hookCopy(&Hooks::driverList);
    return hook ? hook(drivers, count, timeout) : DTL_SUCCESS;
}

DTL_RETVAL DTL_CALL DTL_SetDriverListEntryType(dtldriver_ex* drivers, uint16_t entryType) {
    record("DTL_SetDriverListEntryType", nullptr, {number(drivers), entryType});
    auto hook = hookCopy(&Hooks::setDriverListEntryType);
    return hook ? hook(drivers, entryType) : DTL_SUCCESS;
}

target* DTL_CALL DTL_CreateTargetFromPathString(const char* path, uint32_t* error, uint32_t flags) {
    record("DTL_CreateTargetFromPathString", path, {flags});
    auto hook = hookCopy(&Hooks::createTarget);
    if (hook) {
        return hook(path, error, flags);
    }
    *error = DTL_E_UNKNOWN_PATH;
    return nullptr;
}

dtsa_type* DTL_CALL DTL_CreateDtsaFromTarget(target* tgt, uint32_t* error) {
    record("DTL_CreateDtsaFromTarget", nullptr, {number(tgt)});
    auto hook = hookCopy(&Hooks::createDtsaFromTarget);
    if (hook) {
        return hook(tgt, error);
    }
    *error = DTL_E_UNKNOWN_PATH;
    return nullptr;
}

DTL_RETVAL DTL_CALL DTL_GetTargetSrvrName_s(target* tgt, char* buffer, uint32_t capacity) {
    record("DTL_GetTargetSrvrName_s", nullptr, {number(tgt), capacity});
    auto hook = hookCopy(&Hooks::serverName);
    return hook ? hook(tgt, buffer, capacity) : DTL_E_INVALID_ARGUMENT;
}

DTL_RETVAL DTL_CALL DTL_GetTargetDrvrName_s(target* tgt, char* buffer, uint32_t capacity) {
    record("DTL_GetTargetDrvrName_s", nullptr, {number(tgt), capacity});
    auto hook = hookCopy(&Hooks::driverName);
    return hook ? hook(tgt, buffer, capacity) : DTL_E_INVALID_ARGUMENT;
}

#ifndef FAKEHOST_WITHOUT_DESTROY_TARGET
// Defining the macro builds the library without this one export.
DTL_RETVAL DTL_CALL DTL_DestroyTarget(target* tgt) {
    record("DTL_DestroyTarget", nullptr, {number(tgt)});
    auto hook = hookCopy(&Hooks::destroyTarget);
    return hook ? hook(tgt) : DTL_SUCCESS;
}
#endif

}  // extern "C"

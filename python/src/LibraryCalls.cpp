// The count of calls inside the library, and the shutdown that the interpreter's exit runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VeskWrapper/BrowseProvider.h"
#include "WithoutGil.h"

namespace veskpy {
namespace {

std::mutex guard;
std::condition_variable allOut;
int inside = 0;
// Set by the exit handler, on the thread that finalises the interpreter.
std::atomic<bool> exiting{false};
std::thread::id finalizer;
// Set once the provider exists: an exit before that has no host library to shut down.
std::atomic<bool> created{false};

// Long enough for every cancelled call to come back; bounded, so that an exit never hangs.
constexpr std::chrono::seconds kSettleWait{10};

}  // namespace

void providerCreated() {
    created.store(true);
}

void enterLibrary() {
    std::lock_guard hold(guard);
    ++inside;
}

void leaveLibrary() {
    std::lock_guard hold(guard);
    if (--inside == 0) {
        allOut.notify_all();
    }
}

// Shuts the host library down, which cancels every request in flight, and waits until every
// thread that was inside the library has come out, before the interpreter finalises.
void parkAfterExit() {
    if (exiting.load() && std::this_thread::get_id() != finalizer) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
}

void settleAtExit() {
    finalizer = std::this_thread::get_id();
    exiting.store(true);
    if (!created.load()) {
        return;
    }
    PyThreadState* state = PyEval_SaveThread();
    VeskWrapper::BrowseProvider::Instance().Dispose();
    {
        std::unique_lock hold(guard);
        allOut.wait_for(hold, kSettleWait, [] { return inside == 0; });
    }
    PyEval_RestoreThread(state);
}

}  // namespace veskpy

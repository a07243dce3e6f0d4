// Calls into the library with the interpreter's lock released, so that other Python threads
// run while this one waits for the host library or a device.
//
// No RAII guard takes the lock back: when the interpreter is finalising, a daemon thread that
// takes it back is ended by a forced unwind, which a noexcept destructor would turn into
// std::terminate. The calls made here are counted, so that the exit handler can cancel them
// and wait for them to come back before the interpreter goes away.
#pragma once

#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace veskpy {

// Counts the thread in while it is inside the library; the exit handler waits for none.
void enterLibrary();
void leaveLibrary();
// Once the exit handler has run, a thread other than the finalising one that comes back from
// the library waits here for the process to end: the interpreter would end it with a forced
// unwind when it takes the lock back.
void parkAfterExit();

// The lock is taken back outside any handler: a forced unwind from it must leave unhandled.
template <typename Call>
auto withoutGil(Call&& call) -> std::invoke_result_t<Call&> {
    using Result = std::invoke_result_t<Call&>;
    std::exception_ptr failure;
    enterLibrary();
    PyThreadState* state = PyEval_SaveThread();
    if constexpr (std::is_void_v<Result>) {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        leaveLibrary();
        parkAfterExit();
        PyEval_RestoreThread(state);
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<Result> result;
        try {
            result.emplace(call());
        } catch (...) {
            failure = std::current_exception();
        }
        leaveLibrary();
        parkAfterExit();
        PyEval_RestoreThread(state);
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }
}

}  // namespace veskpy

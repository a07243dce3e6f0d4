// Calls into the library with the interpreter's lock released, so that other Python threads
// run while this one waits for the host library or a device.
//
// No RAII guard takes the lock back: when the interpreter is finalising, a daemon thread that
// takes it back is ended by a forced unwind, which a noexcept destructor would turn into
// std::terminate. The calls made here are counted, so that the exit handler can cancel them
// and wait for them to come back before the interpreter goes away.
#pragma once

#include <Python.h>

#include <type_traits>
#include <utility>

namespace veskpy {

// Counts the thread in while it is inside the library; the exit handler waits for none.
void enterLibrary();
void leaveLibrary();

template <typename Call>
auto withoutGil(Call&& call) -> std::invoke_result_t<Call&> {
    enterLibrary();
    PyThreadState* state = PyEval_SaveThread();
    if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
        try {
            call();
        } catch (...) {
            leaveLibrary();
            PyEval_RestoreThread(state);
            throw;
        }
        leaveLibrary();
        PyEval_RestoreThread(state);
    } else {
        try {
            auto result = call();
            leaveLibrary();
            PyEval_RestoreThread(state);
            return result;
        } catch (...) {
            leaveLibrary();
            PyEval_RestoreThread(state);
            throw;
        }
    }
}

}  // namespace veskpy

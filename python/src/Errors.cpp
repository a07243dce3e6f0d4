/*
 * Gives a result code its name and its meaning and raises both, with the code, as a Python
 * exception. The exception object is built by error_for in Python, so the class is chosen there.
 * raiseResult runs Python code and so needs the interpreter's lock.
 */
#include "Errors.h"

#include <pybind11/pybind11.h>

#include <cstdio>

#include "ResultText.h"
#include "VeskWrapper/BrowseProvider.h"
#include "VeskWrapper/ResultCodes.h"
#include "dtl/dtl.h"

namespace py = pybind11;

namespace veskpy {

std::string resultName(std::uint32_t code) {
    // Clearing the low byte leaves the base, so 0x405 is named "CIP general status 0x05".
    if ((code & ~0xFFu) == DTL_E_CIP_BASE) {
        char name[32];
        std::snprintf(name, sizeof name, "CIP general status 0x%02X", code & 0xFFu);
        return name;
    }
    switch (code) {
        case VeskWrapper::NoCompletionResult:
            return "NoCompletionResult";
        case VeskWrapper::RouteToSelfResult:
            return "RouteToSelfResult";
        case VeskWrapper::CipSecurityConfiguredResult:
            return "CipSecurityConfiguredResult";
        case VeskWrapper::ShortReplyResult:
            return "ShortReplyResult";
#define VESKPY_STATUS_NAME(number, name, text) \
    case number:                               \
        return #name;
            DTL_STATUS_TABLE(VESKPY_STATUS_NAME)
#undef VESKPY_STATUS_NAME
        default:
            return "unknown result code";
    }
}

std::string resultMeaning(std::uint32_t code) {
    // vesk's words are "<code> (<meaning>)": the meaning is what the brackets hold.
    const std::string described = vesk::describeResult(code);
    // The 2 skips the space and the opening bracket: after a code of two characters the meaning
    // starts at index 4.
    const std::size_t open = vesk::resultCode(code).size() + 2;
    std::string meaning = described.size() > open ? described.substr(open) : described;
    if (!meaning.empty() && meaning.back() == ')') {
        meaning.pop_back();
    }
    if (code == DTL_E_NOT_INITIALIZED) {
        const std::string failure = VeskWrapper::BrowseProvider::Instance().LastLoadFailure();
        if (!failure.empty()) {
            meaning += "; " + failure;
        }
    }
    return meaning;
}

void raiseResult(std::uint32_t code) {
    const py::object errorFor = py::module_::import("veskwrapper._errors").attr("error_for");
    const py::object error = errorFor(code, resultName(code), resultMeaning(code));
    // Setting the finished instance, not just its type, keeps the code, name and meaning that
    // error_for put into it.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace veskpy

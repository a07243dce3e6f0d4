/*
 * Converts Python values to the library's types one argument at a time, checking the type first
 * and the value after it. A failed check throws a pybind11 exception whose message begins with the
 * argument's name. Library text takes the way back through ToUtf8, so text passes through UTF-8 in
 * both directions.
 */
#include "Arguments.h"

#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace py = pybind11;

namespace veskpy {
namespace {

std::string typeName(py::handle value) {
    return Py_TYPE(value.ptr())->tp_name;
}

}  // namespace

std::u16string textArgument(py::handle value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be str, not " + typeName(value));
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (utf8 == nullptr) {
        // The failed conversion leaves its own Python error set; it is cleared so that the
        // ValueError is the only one.
        PyErr_Clear();
        throw py::value_error(std::string(name) + " holds a lone surrogate, which is no character");
    }
    const std::string_view bytes(utf8, static_cast<std::size_t>(size));
    if (bytes.find('\0') != std::string_view::npos) {
        throw py::value_error(std::string(name) + " holds a NUL character");
    }
    // The host library takes paths shorter than DTL_MAX_PATH, its terminator included; UTF-8
    // bytes bound what any code page makes of the text.
    if (bytes.size() >= DTL_MAX_PATH) {
        throw py::value_error(std::string(name) + " is " + std::to_string(bytes.size()) +
                              " bytes long in UTF-8; at most " + std::to_string(DTL_MAX_PATH - 1) +
                              " are taken");
    }
    return VeskWrapper::FromUtf8(bytes);
}

std::int64_t integerArgument(py::handle value, const char* name, std::int64_t low,
                             std::int64_t high) {
    // In Python bool is a subclass of int, so True would otherwise pass as 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be int, not " + typeName(value));
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // On overflow number is -1, which a range that includes -1 would accept; the flag catches
    // that.
    if (overflow != 0 || number < low || number > high) {
        throw py::value_error(std::string(name) + " must be between " + std::to_string(low) +
                              " and " + std::to_string(high) + ", not " +
                              py::str(value).cast<std::string>());
    }
    return number;
}

py::str toPython(const std::u16string& text) {
    return py::str(VeskWrapper::ToUtf8(text));
}

}  // namespace veskpy

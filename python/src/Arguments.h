// Arguments from Python, checked before they reach the library: a wrong type is a TypeError,
// a value the library cannot take a ValueError, each naming the argument.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace veskpy {

// A text argument: a str without NUL characters or lone surrogates, shorter than the host
// library's path limit.
std::u16string textArgument(pybind11::handle value, const char* name);

// An int (not a bool) within [low, high].
std::int64_t integerArgument(pybind11::handle value, const char* name, std::int64_t low,
                             std::int64_t high);

// Library text to Python: UTF-8 with unpaired surrogates as U+FFFD.
pybind11::str toPython(const std::u16string& text);

}  // namespace veskpy

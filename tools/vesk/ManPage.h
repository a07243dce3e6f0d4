// The manual page of vesk (roff, man macros), written from its own command-line definitions.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vesk {

// vesk.1: the program's description and options, then each subcommand with its arguments,
// options and notes, then the environment and the exit status.
std::string manPage(const CLI::App& app);

}  // namespace vesk

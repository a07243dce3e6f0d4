// Shell completion for vesk, written from its own command-line definitions, and the hidden
// helper that completes a browse path from the tree.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vesk {

// The options of `app` that its help shows (a hidden one has no group), positionals left out.
std::vector<const CLI::Option*> shownOptions(const CLI::App& app);
// Whether the option takes a value (flags take none).
inline bool takesValue(const CLI::Option& option) {
    return option.get_expected_max() != 0;
}

// The hidden option through which the completion asks for the children of a path.
inline constexpr const char* kCompletePathOption = "--complete-path";

// A bash completion script for `app`: its subcommands, the options of the program and of each
// subcommand, and browse paths (the positional PATH) completed by `vesk --complete-path`.
std::string bashCompletion(const CLI::App& app);

// Prints, one a line, the paths that complete `typed`: the children of its part up to its last
// '\' or '!' (the root's nodes and the drivers when it has neither) whose names begin with the
// rest, each as typed up to there and then the child's name. Exit status 1 when that part
// cannot be listed.
int runCompletePath(const std::string& typed);

}  // namespace vesk

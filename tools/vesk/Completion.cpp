/*
 * Writes a bash completion script from the program's CLI11 definitions, and answers the questions
 * that script asks about browse paths. The two halves meet at the hidden option
 * kCompletePathOption: the script runs vesk with it and the text typed so far, and runCompletePath
 * prints one candidate a line for the script to quote and offer. Names of subcommands and options
 * are fixed when the script is generated, so it has to be generated again after they change. The
 * options that name hosts are also spelled out in the script's text, and a change to them must be
 * made there too.
 */
#include "Completion.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <vector>

#include "Host.h"
#include "PathLookup.h"

namespace vesk {
namespace {

using VeskWrapper::BrowseProvider;
using VeskWrapper::SNodeInfo;

// A completion waits for no scan: what is known answers at once, a silent device gives up soon.
constexpr std::uint32_t kCompletionTimeoutMs = 1000;

// The names of the options a user sees in `--help` (hidden ones have no group), each with its
// short and long forms.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : shownOptions(app)) {
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
    }
    return names;
}

// The script uses these names in two ways: it skips the word after such an option when it looks
// for the subcommand, and it offers nothing while that word is being typed.
std::vector<std::string> valueOptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : shownOptions(app)) {
        if (takesValue(*option)) {
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
        }
    }
    return names;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The match is on the exact positional name PATH. A subcommand that calls its path anything else
// gets no path completion.
bool takesPath(const CLI::App& command) {
    const auto options = command.get_options([](const CLI::Option* option) {
        return option->get_positional() && option->get_name() == "PATH";
    });
    return !options.empty();
}

bool startsWithIgnoringCase(const std::string& text, const std::string& start) {
    // The size test comes first because std::equal reads as many characters of the text as the
    // start has. An empty start matches every name. The casts matter for UTF-8 bytes, which may be
    // negative as char, a value std::tolower does not accept.
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The name a child has below `parent` in its path: what follows the parent's path and the
// separator, else the node's own name.
std::string childName(const SNodeInfo& child, const std::string& parent) {
    const std::string path = utf8(child.Path);
    // Below the parent "ab", the path "ab\cd" gives "cd": the 1 skips the separator, whichever
    // character it is. The size test makes sure that at least one character of a name is left.
    if (!parent.empty() && path.size() > parent.size() + 1 && path.starts_with(parent)) {
        return path.substr(parent.size() + 1);
    }
    return utf8(child.Name);
}

}  // namespace

std::vector<const CLI::Option*> shownOptions(const CLI::App& app) {
    return app.get_options([](const CLI::Option* option) {
        return !option->get_positional() && !option->get_group().empty();
    });
}

std::string bashCompletion(const CLI::App& app) {
    // With a filter, CLI11 returns the subcommands that are defined. Without one it would return
    // only those parsed on the current command line.
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    const std::vector<std::string> programOptions = optionNames(app);
    std::vector<std::string> commandNames;
    // One list serves the program and its subcommands, so a long name should take a value
    // everywhere or nowhere. The script puts a space on both sides of the list and of the word it
    // looks for, so that --enip is not found inside --enip-port.
    std::vector<std::string> valueOptions = valueOptionNames(app);
    std::vector<std::string> pathCommands;
    for (const CLI::App* command : commands) {
        commandNames.push_back(command->get_name());
        const auto own = valueOptionNames(*command);
        valueOptions.insert(valueOptions.end(), own.begin(), own.end());
        if (takesPath(*command)) {
            pathCommands.push_back(command->get_name());
        }
    }
    // Backslashes and quotes are escaped here for C++ and again for the shell. _vesk_path strips
    // an opening quote, or undoes backslash escapes when there is none, so a typed A\\B reaches
    // vesk as A\B; unquoted candidates are escaped again with printf %q. IFS is a newline so that
    // names with spaces stay whole. Where the timeout command exists, it ends a lookup after 3
    // seconds. No space is added after a candidate, so that the next level can be typed at once.
    std::ostringstream out;
    out << "# bash completion for vesk, written by `vesk --generate-completion bash` from its own\n"
           "# options. Browse paths are completed from the tree by `vesk "
        << kCompletePathOption
        << " TEXT`, with the\n"
           "# options that name the hosts of the run (--enip ...) as typed.\n"
           "_vesk_path() {\n"
           "    local cur=$1 quote='' program=${COMP_WORDS[0]}\n"
           "    shift\n"
           "    case $cur in \\'* | \\\"*) quote=${cur:0:1} cur=${cur:1} ;; "
           "*) cur=$(printf '%s' \"$cur\" | sed 's/\\\\\\(.\\)/\\1/g') ;; esac\n"
           "    [[ $program == \\~/* ]] && program=$HOME/${program#\\~/}\n"
           "    local bound=()\n"
           "    type -P timeout >/dev/null && bound=(timeout 3)\n"
           "    local IFS=$'\\n' line\n"
           "    COMPREPLY=()\n"
           "    for line in $(\"${bound[@]}\" \"$program\" \"$@\" "
        << kCompletePathOption
        << " \"$cur\" 2>/dev/null); do\n"
           "        if [[ -n $quote ]]; then COMPREPLY+=(\"$line\"); "
           "else COMPREPLY+=(\"$(printf '%q' \"$line\")\"); fi\n"
           "    done\n"
           "    compopt -o nospace 2>/dev/null\n"
           "    return 0\n"
           "}\n"
           "\n"
           "_vesk() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    local commands='"
        << joined(commandNames)
        << "'\n"
           "    local value_options=' "
        << joined(valueOptions)
        << " '\n"
           "    local command='' hosts=() word i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        case $word in\n"
           "        --enip | --enip-port | --timeout) hosts+=(\"$word\" \"${COMP_WORDS[i + 1]}\") "
           ";;\n"
           "        --enip=* | --enip-port=* | --timeout=*) hosts+=(\"$word\") ;;\n"
           "        esac\n"
           "        if [[ $value_options == *\" $word \"* ]]; then\n"
           "            ((i++))\n"
           "        elif [[ -z $command && \" $commands \" == *\" $word \"* ]]; then\n"
           "            command=$word\n"
           "        fi\n"
           "    done\n"
           "    [[ $value_options == *\" $prev \"* ]] && return 0\n"
           "    local options='"
        << joined(programOptions)
        << "'\n"
           "    case $command in\n";
    for (const CLI::App* command : commands) {
        std::vector<std::string> own = optionNames(*command);
        // The script starts from the program's options and adds the subcommand's, so a name both
        // define, such as a help flag, would otherwise be listed twice.
        std::erase_if(own, [&](const std::string& name) {
            return std::find(programOptions.begin(), programOptions.end(), name) !=
                   programOptions.end();
        });
        // A subcommand with nothing of its own needs no arm: the case then matches nothing and the
        // program's options stand.
        if (!own.empty()) {
            out << "    " << command->get_name() << ") options+=' " << joined(own) << "' ;;\n";
        }
    }
    // The order decides what is offered: a word starting with a dash gets options, then a line
    // without a subcommand gets subcommand names, and only after that are paths looked up.
    out << "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    elif [[ -z $command ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
           "    else\n"
           "        case $command in\n"
           "        "
        <<
        [&] {
            // Joins the names into one case pattern, such as "browse | inventory". At least one
            // subcommand must take a PATH, since a case arm cannot have an empty pattern.
            std::string alternatives;
            for (const std::string& name : pathCommands) {
                alternatives += (alternatives.empty() ? "" : " | ") + name;
            }
            return alternatives;
        }()
        << ") _vesk_path \"$cur\" \"${hosts[@]}\" ;;\n"
           "        esac\n"
           "    fi\n"
           "    return 0\n"
           "}\n"
           "complete -F _vesk vesk\n";
    return out.str();
}

int runCompletePath(const std::string& typed) {
    BrowseProvider& provider = BrowseProvider::Instance();
    std::string typedParent;  // the text kept before each child's name
    std::vector<std::string> parents;
    std::string start;  // what the child's name begins with
    // For "W!D\X\ab" the cut falls on the last backslash: "W!D\X\" is kept as typed, "W!D\X" is
    // the parent to list, and "ab" is what a child's name must begin with.
    const std::size_t cut = typed.find_last_of("\\!");
    if (cut == std::string::npos) {
        // The root's nodes (the workstation), and its drivers, which a path may start with.
        parents = {""};
        // This result is not looked at, because the root is also the first of the parents and is
        // listed again below, where a failure counts.
        std::uint32_t result = 0;
        for (const SNodeInfo& node : provider.GetChildren(u"", kCompletionTimeoutMs, result)) {
            parents.push_back(utf8(node.Path));
        }
        start = typed;
    } else {
        typedParent = typed.substr(0, cut + 1);
        const std::string parent = wholePath(provider, typed.substr(0, cut));
        // A driver knows the nodes below a device once it has listed the levels above them, as
        // a walk of the tree does: those are listed first, from the driver down.
        for (std::size_t level = parent.find('\\'); level != std::string::npos;
             level = parent.find('\\', level + 1)) {
            // These listings are made for their effect on the driver, so their results are
            // dropped. For the parent "W!D\X\Y" they cover "W!D" and "W!D\X"; the parent itself is
            // listed in the last loop.
            std::uint32_t result = 0;
            provider.GetChildren(VeskWrapper::FromUtf8(parent.substr(0, level)),
                                 kCompletionTimeoutMs, result);
        }
        parents = {parent};
        start = typed.substr(cut + 1);
    }
    bool listed = false;
    for (const std::string& parent : parents) {
        // Starts as an error, so that a call that leaves it unset is not taken for a listing.
        std::uint32_t result = DTL_E_NOT_INITIALIZED;
        const auto children =
            provider.GetChildren(VeskWrapper::FromUtf8(parent), kCompletionTimeoutMs, result);
        if (result != 0) {
            fail("cannot list " + quotedPath(parent), result);  // the shell does not show it
            continue;
        }
        // One parent that can be listed is enough for success, even when no child matches; a
        // driver that fails does not hide the candidates of the others.
        listed = true;
        for (const SNodeInfo& child : children) {
            const std::string name = childName(child, parent);
            if (startsWithIgnoringCase(name, start)) {
                // Printed with the text as typed, not with the parent that wholePath returned,
                // because the shell replaces the whole word with the candidate.
                std::cout << typedParent << name << '\n';
            }
        }
    }
    return listed ? kExitOk : kExitFailed;
}

}  // namespace vesk

// vesk: the command line over the VeskWrapper library. Exit status 0 on success, 1 when an
// operation failed (its result code and meaning on standard error), 2 on a usage error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "CommandLineHosts.h"
#include "Commands.h"
#include "Completion.h"
#include "Host.h"
#include "ManPage.h"
#include "PathLookup.h"
#include "Walk.h"

namespace {

// A whole number from `low` to `high`; a text that is no number says so.
CLI::Validator count(int low, int high) {
    // CLI11 takes the returned text as the error message and an empty one as acceptance. The
    // second argument is the range shown in the help, so count(1, 256) reads "1 to 256".
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            // Digits only, so a sign is refused here as well: "-1" is reported as no number, not
            // as outside the range.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                return "\"" + text + "\" is not a number";
            }
            // The length is tested first, which keeps std::stoi from throwing: nine digits are at
            // most 999999999 and fit an int. Ten digits are refused even when leading zeros make
            // the value small, as in 0000000001.
            if (text.size() > 9 || std::stoi(text) < low || std::stoi(text) > high) {
                return text + " is outside " + std::to_string(low) + " to " + std::to_string(high);
            }
            return "";
        },
        std::to_string(low) + " to " + std::to_string(high));
}

// A relative path such as "-,5" begins with "-" and would be taken for an option: every
// argument after "compose" that begins with "-" and then neither a letter nor "-" is moved
// behind a "--", which ends the options, so that it stays a positional argument.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> out(argv, argv + argc);
    auto compose = std::find(out.begin(), out.end(), "compose");
    // Without "compose", or with a "--" after it that already ends the options, the arguments stay
    // as they came.
    if (compose == out.end() || std::find(compose, out.end(), "--") != out.end()) {
        return out;
    }
    std::vector<std::string> moved;
    // erase() returns the place of the next argument, so the loop steps forward itself only when
    // it keeps one.
    for (auto it = compose + 1; it != out.end();) {
        const std::string& a = *it;
        // "-,5" and "-4" match; "--check", "-h" and a lone "-" do not. The cast is needed because
        // std::isalpha() is undefined for a negative char, which a byte above 127 can be.
        if (a.size() > 1 && a[0] == '-' && a[1] != '-' &&
            !std::isalpha(static_cast<unsigned char>(a[1]))) {
            moved.push_back(a);
            it = out.erase(it);
        } else {
            ++it;
        }
    }
    if (!moved.empty()) {
        // The moved arguments keep their order and come after all others: compose P -,5 --check
        // becomes compose P --check -- -,5, so that --check is still read as an option and -,5 as
        // the second positional argument.
        out.push_back("--");
        out.insert(out.end(), moved.begin(), moved.end());
    }
    return out;
}

constexpr const char* kPathHelp =
    "browse path, e.g. 'WORKSTATION!SIM-1\\10.10.0.5' (quote it: it holds backslashes); "
    "device commands also take CIP path text such as 'SIM-1! 18 9 ...'";

constexpr const char* kExitStatus =
    "Exit status: 0 success, 1 the operation failed (its result code and meaning on standard "
    "error), 2 usage error.";

// Leaves the exit to the caller: run() returns this status, so main() still flushes standard
// output afterwards.
int usage(const std::string& problem) {
    std::cerr << "vesk: " << problem << "\nRun 'vesk --help' for more information.\n";
    return vesk::kExitUsage;
}

// The command line is defined first, its options bound by reference to local variables; the parse
// fills them, and the command chosen at the end reads them through its lambda, so they must stay
// in this scope. After the parse the order is: generated texts, checks between options, the host
// options, path completion, whole paths, then the command.
int run(int argc, char** argv) {
    CLI::App app{"Inventory and browse of CIP networks through the host communication library.",
                 "vesk"};
    app.set_version_flag("--version", "vesk " VESK_VERSION);
    // No subcommand is accepted by the parse because the hidden options below work without one; a
    // call that needs one and has none is refused at the end of this function.
    app.require_subcommand(0, 1);
    // An option that a subcommand does not know goes up to the app, which lets --json follow the
    // subcommand. Subcommands inherit this setting when they are added, so it has to come before
    // them.
    app.fallthrough();
    bool json = false;
    app.add_flag("--json", json,
                 "JSON output for scripts, before or after the subcommand; property values "
                 "keep their types");
    vesk::HostOptions hostOptions;
    vesk::addHostOptions(app, hostOptions);
    // Subcommands added below inherit this footer too. One that sets its own replaces it, which is
    // why inventory, serve and compose append the same text again.
    app.footer(kExitStatus);
    // Hidden (no group): the texts written from these definitions at build time, and the
    // children of a path for the shell completion.
    std::string completionShell;
    app.add_option("--generate-completion", completionShell)
        ->group("")
        ->check(CLI::IsMember({"bash"}));
    auto* generateMan = app.add_flag("--generate-man")->group("");
    std::string completing;
    auto* completePath = app.add_option(vesk::kCompletePathOption, completing)->group("");

    std::string path;
    // The commands that use this share the one `path`; at most one subcommand is parsed, so they
    // cannot overwrite each other's value. browse and inventory keep their paths in their own
    // option structs.
    auto pathOption = [&](CLI::App* command, bool required) {
        auto* option = command->add_option("PATH", path, kPathHelp);
        if (required) {
            option->required();
        }
    };

    auto* drivers = app.add_subcommand("drivers", "List the host library's drivers");

    vesk::BrowseOptions browse;
    auto* browseCommand =
        app.add_subcommand("browse", "List the browse tree below PATH (default: the root)");
    browseCommand->add_option("PATH", browse.path, kPathHelp);
    browseCommand
        ->add_option("--depth", browse.depth,
                     "levels below PATH (default 1; with --tree or --dot the whole subtree)")
        ->check(count(1, vesk::kMaxWalkDepth));
    auto* treeFlag = browseCommand->add_flag(
        "--tree", browse.tree,
        "draw the tree with box-drawing lines (with --json: the whole subtree as nested JSON)");
    auto* dotFlag =
        browseCommand->add_flag("--dot", browse.dot, "print a Graphviz graph (dot -Tsvg draws it)")
            ->excludes(treeFlag);
    // The three output forms exclude one another. CLI11 applies an exclusion in both directions,
    // so each pair is declared once; the conflicts with --json, an option of the app, are checked
    // after the parse.
    browseCommand
        ->add_flag("--csv", browse.csv,
                   "comma-separated values (RFC 4180): a header row, then the table's columns")
        ->excludes(treeFlag)
        ->excludes(dotFlag);

    vesk::InventoryOptions inventoryOptions;
    // -1 means not given: the validators admit 0 to 65535 only, so a 0 from the command line is
    // still a filter.
    int vendor = -1;
    int type = -1;
    auto* inventory = app.add_subcommand(
        "inventory", "Read every device and module below PATH (default: the whole tree)");
    inventory->add_option("PATH", inventoryOptions.path, kPathHelp);
    inventory
        ->add_option("--jobs", inventoryOptions.jobs, "devices queried in parallel (default 8)")
        ->check(count(1, 256));
    inventory->add_flag(
        "--csv", inventoryOptions.csv,
        "comma-separated values (RFC 4180): a header row, then the table's columns");
    inventory->add_flag("--fail-on-error", inventoryOptions.failOnError,
                        "exit status 1 when a row holds an error (identity, components or links "
                        "not read)");
    inventory->add_option("--vendor", vendor, "only devices of this CIP vendor ID")
        ->check(count(0, 65535));
    inventory->add_option("--type", type, "only devices of this CIP device type")
        ->check(count(0, 65535));
    inventory->add_option("--status", inventoryOptions.filter.status,
                          "only rows whose STATUS holds this text, in any case (e.g. fault, "
                          "owned, error)");
    inventory->add_flag("--errors-only", inventoryOptions.filter.errorsOnly,
                        "only rows that hold an error");
    inventory->footer(
        "Devices and modules are the device nodes of the browse tree (not workstation, drivers "
        "or ports). Each is read for its identity (component 1), its number of components and "
        "whether two of its Ethernet links are up; each row is written as soon as it and the "
        "rows before it are read. A device that does not answer gets its result code in its "
        "row, and the exit status stays 0 unless --fail-on-error is given; a part of the tree "
        "that cannot be listed is named on standard error and makes the exit status 1. The "
        "filters select rows (a device whose identity could not be read has no vendor or "
        "type); --fail-on-error counts every row with an error, also those left out.\n\n" +
        std::string(kExitStatus));

    int component = 1;
    auto* identity = app.add_subcommand("identity", "Read a device's identity properties");
    pathOption(identity, true);
    identity->add_option("--component", component, "Identity instance to read (default 1)")
        ->check(count(1, 255));

    auto* components =
        app.add_subcommand("components", "Number of components (Identity instances) of a device");
    pathOption(components, true);
    auto* links =
        app.add_subcommand("links", "Whether a device has at least two active Ethernet links");
    pathOption(links, true);
    auto* cippath = app.add_subcommand(
        "cippath",
        "CIP path text of a browse path, or the browse path of CIP path text; the route in words");
    pathOption(cippath, true);
    auto* explore =
        app.add_subcommand("explore", "Explore a browse path: the number of nodes found below it");
    pathOption(explore, true);

    // Goes to applyHostOptions() and not to runScan(): the addresses are handed over with the host
    // options, before the command runs.
    std::vector<std::string> ranges;
    auto* scan = app.add_subcommand(
        "scan", "Find the EtherNet/IP devices at addresses and print a configuration for them");
    scan->add_option("CIDR", ranges,
                     "addresses and ranges such as 10.0.0.0/24 (/16 to /32; 65536 addresses at "
                     "most)")
        ->required();
    scan->footer(
        "ListIdentity goes to every address (port 44818, or --enip-port); the devices that "
        "answer are printed as the host library's configuration of one ENIP driver, to keep in "
        "a file for DTL_TORVE_CONFIG. Exit status 1 when none answered.");

    // No validator is attached, so runServe() gets the text as typed.
    std::string listen = "127.0.0.1:8080";
    auto* serve = app.add_subcommand(
        "serve", "Serve a live view of the network to a web browser, until Ctrl-C");
    serve->add_option("--listen", listen,
                      "ADDR:PORT to listen on (default 127.0.0.1:8080; port 0: a free one)");
    serve->footer(
        "Prints the URL to open. The page and its read-only API (/api/...) come from vesk "
        "itself; nothing is fetched from elsewhere. Only requests that name the listening "
        "address in their Host header are answered; listening on an address other than "
        "loopback lets every machine that reaches it read the network, and is warned of.\n\n" +
        std::string(kExitStatus));

    std::string primary;
    std::string relative;
    auto* compose = app.add_subcommand(
        "compose",
        "Candidate CIP paths of a primary CIP path and a relative path (no host library "
        "without --check)");
    compose->add_option("PRIMARY", primary, "CIP path text, e.g. 'SIM-1! 1 0 2 3'")->required();
    compose
        ->add_option("RELATIVE", relative,
                     "relative path: ports and link addresses ('1,5', '2,192.168.1.10') "
                     "or an offset ('+1', '-4', '-,5')")
        ->required();
    bool checkCandidates = false;
    compose->add_flag("--check", checkCandidates,
                      "also try each well-formed candidate on the host library: the device it "
                      "reaches (its identity read), or the result of the read");
    compose->footer(
        "Every reading of the relative path that the library finds is a candidate, in order: "
        "appended to the primary path first, then readings that go back from its end towards the "
        "driver. "
        "A candidate with a byte or an IPv4 address part outside 0-255 is marked not "
        "well-formed, and the exit status is 1 when none is well-formed. Well-formed is not "
        "reachable: a route through an empty slot is well-formed; --check tries each, and the "
        "exit status is 1 when none reaches a device.\n\n" +
        std::string(kExitStatus));

    try {
        std::vector<std::string> args = arguments(argc, argv);
        // CLI11's parse() of a vector expects the arguments last first. {vesk, browse, --json}
        // becomes {--json, browse, vesk}, and removing the last element drops the program's name.
        std::reverse(args.begin(), args.end());
        args.pop_back();  // the program's name
        app.parse(args);
    } catch (const CLI::Success& done) {
        // CLI::Success derives from CLI::ParseError, so this handler has to stand first; otherwise
        // --help would end as a usage error.
        return app.exit(done);  // help or the version, on standard output
    } catch (const CLI::ParseError& error) {
        // CLI11 has exit codes of its own for parse errors; going through usage() gives the
        // documented status 2 for each of them.
        return usage(error.what());
    }
    // Both generated texts return before applyHostOptions() and the path lookup, so they depend
    // only on the definitions above.
    if (!completionShell.empty()) {
        std::cout << vesk::bashCompletion(app);
        return vesk::kExitOk;
    }
    if (generateMan->count() > 0) {
        std::cout << vesk::manPage(app);
        return vesk::kExitOk;
    }
    // --json belongs to the app and --dot to browse, and --json may stand on either side of the
    // subcommand, so the two are compared once everything is parsed. --json with --tree is allowed
    // and gives nested JSON.
    if (json && browse.dot) {
        return usage("--json and --dot exclude each other: the graph is Graphviz text");
    }
    if (json && (browse.csv || inventoryOptions.csv)) {
        return usage("--json and --csv exclude each other");
    }
    // Past this test the value is 0 to 65535, so the cast to unsigned cannot wrap. When the option
    // was not given, the filter is left untouched.
    if (vendor >= 0) {
        inventoryOptions.filter.vendor = static_cast<std::uint32_t>(vendor);
    }
    if (type >= 0) {
        inventoryOptions.filter.type = static_cast<std::uint32_t>(type);
    }
    vesk::RunConfiguration configuration;  // the one --enip or scan makes, for this run
    // Comes before the first use of the browse provider below, so that completion, path lookup and
    // the commands all run with the configuration in place. Any status but success ends the run at
    // once.
    if (const int status =
            vesk::applyHostOptions(hostOptions, scan->parsed(), ranges, configuration);
        status != vesk::kExitOk) {
        return status;
    }
    // Counted and not tested for text: the option given with an empty path is still a request for
    // completion. The path is passed on as typed, before the lookup below.
    if (completePath->count() > 0) {
        return vesk::runCompletePath(completing);
    }

    // The tree lists whole paths: one without its workstation part is written whole.
    for (std::string* given : {&path, &browse.path, &inventoryOptions.path}) {
        // An empty path is kept, since it stands for the root in browse and inventory. It also
        // means that a command without a path, such as compose, does not ask for the provider
        // here.
        if (!given->empty()) {
            *given = vesk::wholePath(VeskWrapper::BrowseProvider::Instance(), *given);
        }
    }

    // Building the table runs nothing; each lambda refers to the variables above and is called
    // only when its subcommand was parsed. The order of the rows does not matter, as no more than
    // one can match. A new subcommand needs a row here, or it ends in the usage error below.
    const std::pair<const CLI::App*, std::function<int()>> commands[] = {
        {drivers, [&] { return vesk::runDrivers(json); }},
        {browseCommand, [&] { return vesk::runBrowse(browse, json); }},
        {inventory, [&] { return vesk::runInventory(inventoryOptions, json); }},
        {identity, [&] { return vesk::runIdentity(path, component, json); }},
        {components, [&] { return vesk::runComponents(path, json); }},
        {links, [&] { return vesk::runLinks(path, json); }},
        {cippath, [&] { return vesk::runCipPath(path, json); }},
        {explore, [&] { return vesk::runExplore(path, json); }},
        {compose, [&] { return vesk::runCompose(primary, relative, checkCandidates, json); }},
        {scan, [&] { return vesk::runScan(hostOptions); }},
        {serve, [&] { return vesk::runServe(listen); }},
    };
    for (const auto& [command, runCommand] : commands) {
        if (command->parsed()) {
            return runCommand();
        }
    }
    // Reached when the arguments hold no subcommand, which the parse itself lets through.
    return usage("a subcommand is required");
}

// The host library keeps as many connections open as the limit of open files allows: the
// hard limit, where the soft one is lower. Not raised, it still works, with fewer at once.
void raiseOpenFileLimit() {
#ifndef _WIN32
    rlimit limit{};
    // A process may raise its soft limit as far as the hard one without privileges. If the limit
    // cannot be read, or is already at the hard one, nothing is changed.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Done before run(), so that the higher limit is in place when a command opens its
    // connections.
    raiseOpenFileLimit();
    try {
        const int status = run(argc, argv);
        // Output that did not reach its destination (a full disk) is a failure too.
        if (!std::cout.flush()) {
            // The stream also remembers an earlier write that failed, not just this flush. The
            // failure replaces the status that the command returned, even a success.
            std::cerr << "vesk: cannot write the output\n";
            return vesk::kExitFailed;
        }
        return status;
    } catch (const std::exception& error) {
        std::cerr << "vesk: unexpected failure: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "vesk: unexpected failure\n";
    }
    // Both handlers end up here, so an exception gives status 1 instead of terminating the
    // process.
    return vesk::kExitFailed;
}

// The bash completion and the man page that vesk writes from its own options: both name every
// subcommand and option that `--help` shows (the program's own definitions, read back from
// it), a browse path completes to the tree's children, and the page is clean roff.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "RunVesk.h"
#ifdef DEVSIM_PATH
#include "Devsim.h"
#endif

namespace cli {
namespace {

// What `--help` lists: the subcommands (one section) and the options (every other section's
// lines that begin with "-", each name of "-h,--help").
struct HelpEntries {
    std::vector<std::string> subcommands;
    std::vector<std::string> options;
};

HelpEntries helpEntries(const std::vector<std::string>& arguments) {
    const Outcome help = vesk(arguments);
    EXPECT_EQ(help.status, 0) << help.err;
    HelpEntries entries;
    bool inSubcommands = false;
    for (const std::string& line : lines(help.out)) {
        if (!line.empty() && line[0] != ' ') {
            inSubcommands = line.starts_with("Subcommands:");
            continue;
        }
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (inSubcommands) {
            entries.subcommands.push_back(first);
        } else if (first[0] == '-') {
            std::istringstream names(first);
            for (std::string name; std::getline(names, name, ',');) {
                entries.options.push_back(name);
            }
        }
    }
    return entries;
}

std::vector<std::string> hostEnvironment() {
#ifdef HOST_LIBRARY_DIR
    return {"LD_LIBRARY_PATH=" HOST_LIBRARY_DIR};
#else
    return {};
#endif
}

// Written whole under another name first: the tests run as processes of their own at once,
// and each writes the same files.
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(WORK_DIR) + "/" + name;
    const std::string partial = path + "." + std::to_string(getpid());
    std::ofstream(partial) << text;
    std::filesystem::rename(partial, path);
    return path;
}

const std::string& completionScript() {
    static const std::string path = [] {
        const Outcome generated = vesk({"--generate-completion", "bash"});
        EXPECT_EQ(generated.status, 0) << generated.err;
        return writeFile("vesk.bash", generated.out);
    }();
    return path;
}

// The completions bash offers for the last of `words` (typed after vesk), as the completion
// function leaves them in COMPREPLY.
std::set<std::string> complete(const std::vector<std::string>& words) {
    std::vector<std::string> arguments{
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _vesk; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash", completionScript(), VESK_BINARY};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const Outcome run = cli::run("/bin/bash", arguments, hostEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> offered;
    for (const std::string& line : lines(run.out)) {
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

TEST(GeneratedCompletion, OffersEverySubcommandAndOptionThatHelpShows) {
    const HelpEntries program = helpEntries({"--help"});
    ASSERT_GE(program.subcommands.size(), 10u);
    const std::set<std::string> commands = complete({""});
    EXPECT_EQ(commands,
              std::set<std::string>(program.subcommands.begin(), program.subcommands.end()));
    for (const std::string& option : program.options) {
        EXPECT_TRUE(complete({"-"}).contains(option)) << option;
    }
    for (const std::string& subcommand : program.subcommands) {
        const std::set<std::string> offered = complete({subcommand, "-"});
        for (const std::string& option : helpEntries({subcommand, "--help"}).options) {
            EXPECT_TRUE(offered.contains(option)) << subcommand << " " << option;
        }
    }
    // Hidden options stay hidden.
    EXPECT_FALSE(complete({"--gen"}).contains("--generate-man"));
}

TEST(GeneratedCompletion, CompletesBrowsePathsFromTheTree) {
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    const Case cases[] = {
        // Quoted, as paths with backslashes are typed: the text after the quote.
        {{"browse", "'SIM-1\\10.10.0.5\\"}, {"SIM-1\\10.10.0.5\\A", "SIM-1\\10.10.0.5\\Backplane"}},
        {{"identity", "'sim-1\\10.10.0.1"}, {"sim-1\\10.10.0.10", "sim-1\\10.10.0.11"}},
        // Unquoted: backslashes typed escaped, and offered so.
        {{"--json", "components", "SIM-1\\\\10.10.0.5\\\\Backplane\\\\"},
         {"SIM-1\\\\10.10.0.5\\\\Backplane\\\\0", "SIM-1\\\\10.10.0.5\\\\Backplane\\\\2",
          "SIM-1\\\\10.10.0.5\\\\Backplane\\\\3", "SIM-1\\\\10.10.0.5\\\\Backplane\\\\4",
          "SIM-1\\\\10.10.0.5\\\\Backplane\\\\6"}},
        // A driver's name starts a path.
        {{"inventory", "'SIM"}, {"SIM-1"}},
        {{"browse", "'SIM-1\\10.10.0.99\\"}, {}},
        // Commands without a browse path complete none.
        {{"compose", "'SIM-1\\"}, {}},
        {{"browse", "--depth", "'SIM-1\\"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(complete(c.words), c.offered) << c.words.back();
    }
}

#ifdef DEVSIM_PATH
// Over the ENIP driver, with the hosts of the run as typed on the line: a fresh driver knows
// a device's ports once the levels above were listed, which the completion does first.
TEST(GeneratedCompletion, CompletesPathsOfHostsNamedOnTheLine) {
    VeskWrapper::testing::DevsimProcess devsim;
    std::string error;
    ASSERT_TRUE(devsim.start({}, error)) << error;
    const std::string port = std::to_string(devsim.port());
    EXPECT_EQ(complete({"--enip", "127.10.0.5", "--enip-port", port, "browse",
                        "'ENIP-1\\127.10.0.5\\Backplane\\"}),
              (std::set<std::string>{
                  "ENIP-1\\127.10.0.5\\Backplane\\0", "ENIP-1\\127.10.0.5\\Backplane\\2",
                  "ENIP-1\\127.10.0.5\\Backplane\\3", "ENIP-1\\127.10.0.5\\Backplane\\4",
                  "ENIP-1\\127.10.0.5\\Backplane\\6"}));
}
#endif

// The page as man renders it, with groff's warnings on standard error.
TEST(GeneratedManPage, NamesEverySubcommandAndOptionAndIsCleanRoff) {
    const Outcome page = vesk({"--generate-man"});
    ASSERT_EQ(page.status, 0) << page.err;
    const HelpEntries program = helpEntries({"--help"});
    for (const std::string& subcommand : program.subcommands) {
        EXPECT_NE(page.out.find(".SS \\fB" + subcommand + "\\fR"), std::string::npos) << subcommand;
        for (const std::string& option : helpEntries({subcommand, "--help"}).options) {
            std::string escaped;
            for (char c : option) {
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(page.out.find("\\fB" + escaped + "\\fR"), std::string::npos) << option;
        }
    }
    const std::string file = writeFile("vesk.1", page.out);
    if (!std::filesystem::exists("/usr/bin/groff")) {
        GTEST_SKIP() << "groff is not installed";
    }
    const Outcome groff = run("/usr/bin/groff", {"-man", "-ww", "-z", file});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    if (std::filesystem::exists("/usr/bin/man")) {
        const Outcome man = run("/usr/bin/man", {"--warnings", "-l", file}, {"MANWIDTH=80"});
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "");
        EXPECT_NE(man.out.find("inventory"), std::string::npos);
    }
}

}  // namespace
}  // namespace cli

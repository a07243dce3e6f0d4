// What a user meets first: every help ends with the exit statuses, and devsim's usage errors
// and version look as vesk's do.
#include <gtest/gtest.h>

#include "RunVesk.h"

namespace cli {
namespace {

TEST(Usage, EveryHelpEndsWithTheExitStatuses) {
    for (const char* command : {"", "drivers", "browse", "inventory", "identity", "components",
                                "links", "cippath", "explore", "compose"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments;
        // The empty entry adds no argument, so that round runs plain "vesk --help" rather than
        // passing an empty command name.
        if (*command != '\0') {
            arguments.push_back(command);
        }
        arguments.push_back("--help");
        const Outcome help = vesk(arguments);
        EXPECT_EQ(help.status, 0) << help.err;
        const auto text = lines(help.out);
        ASSERT_FALSE(text.empty());
        // rfind from position 0 can match only at the very start, so this is a "starts with"
        // check; the text after "1 " is free to differ.
        EXPECT_EQ(text.back().rfind("Exit status: 0 success, 1 ", 0), 0u) << help.out;
    }
}

#ifdef DEVSIM_PATH
TEST(Usage, DevsimNamesItselfInUsageErrorsAndHasAVersion) {
    const Outcome bad = run(DEVSIM_PATH, {"--bogus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("devsim: ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("--bogus"), std::string::npos) << bad.err;
    // 70000 is above 65535, the highest port number, and the error has to name the option straight
    // after the program's name.
    const Outcome range = run(DEVSIM_PATH, {"--port", "70000"});
    EXPECT_EQ(range.status, 2);
    EXPECT_EQ(range.err.rfind("devsim: --port", 0), 0u) << range.err;

    const Outcome version = run(DEVSIM_PATH, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("devsim ", 0), 0u) << version.out;
    const Outcome vesk = cli::vesk({"--version"});
    // "devsim " is 7 characters and "vesk " is 5, so what is compared is all that follows the
    // program names.
    EXPECT_EQ(version.out.substr(7), vesk.out.substr(5)) << "the same version as vesk";
}
#endif

}  // namespace
}  // namespace cli

#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/psid_builder.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::PsidBuilder;
using testing::readFile;
using testing::TempDir;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun runWith(std::vector<std::string> args) {
    args.insert(args.begin(), "corvane-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

TEST(CliUsage, HelpShowsEveryOptionWithAnExample) {
    const CliRun run = runWith({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"--subtune", "--resolution", "-o", "--csv", "--strict", "e.g."}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace corvane

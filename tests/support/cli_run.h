// Runs corvane-cli in-process with the given arguments and captures what it
// prints, as a shell would see it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace corvane::testing {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun runCliWith(std::vector<std::string> args) {
    args.insert(args.begin(), "corvane-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

}  // namespace corvane::testing

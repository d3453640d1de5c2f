#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write to report, not a
    // reason to die silently.
    std::signal(SIGPIPE, SIG_IGN);
    return corvane::runCli(argc, argv, std::cout, std::cerr);
}

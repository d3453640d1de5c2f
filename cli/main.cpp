#include <csignal>
#include <iostream>

#include "cli/cli.h"
#include "cli/signal_cleanup.h"

int main(int argc, char** argv) {
    // A closed pipe (standard output, or a FIFO target whose reader went
    // away) is a failed write to report and undo, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::installInterruptCleanup();
    return corvane::runCli(argc, argv, std::cout, std::cerr);
}

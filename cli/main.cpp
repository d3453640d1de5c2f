#include <iostream>

#include "cli/cli.h"
#include "cli/signal_cleanup.h"

int main(int argc, char** argv) {
    corvane::installInterruptCleanup();
    return corvane::runCli(argc, argv, std::cout, std::cerr);
}

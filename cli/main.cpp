#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "cli/cli.h"
#include "cli/signal_cleanup.h"

namespace {

// A standard stream the shell closed (">&-") would be taken by the first file
// the run opens, and what it prints would land in that file. Each closed one
// is held by /dev/null opened the other way round, so that using it fails as
// using a closed stream should.
void holdClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as the lower ones are open.
        (void)::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    }
}

}  // namespace

int main(int argc, char** argv) {
    holdClosedStandardStreams();
    // A closed pipe (standard output, or a FIFO target whose reader went
    // away) is a failed write to report and undo, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::installInterruptCleanup();
    return corvane::runCli(argc, argv, std::cout, std::cerr);
}

#include "cli/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include "output/file_output.h"

namespace corvane {
namespace {

constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the library's undo, sigaction, sigprocmask,
// raise and _exit.
void undoAndDie(int signal) {
    undoInterruptedWrites();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, signal);
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only if the signal could not end the process
}

}  // namespace

void installInterruptCleanup() {
    for (const int signal : kCleanedUpSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = undoAndDie;
        ::sigemptyset(&action.sa_mask);
        // One handler at a time: a second signal waits until the first has
        // put things back.
        for (const int other : kCleanedUpSignals) ::sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace corvane

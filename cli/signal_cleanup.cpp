#include "cli/signal_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "output/file_output.h"

namespace corvane {
namespace {

constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How often the batch's watcher looks whether the batch is over.
constexpr long kWatchNanoseconds = 20'000'000;

bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The line a signal leaves once a single run's files are all in place: a
// fixed buffer, whole before `noteArmed` says so.
char writtenNote[4096];
std::size_t writtenNoteSize = 0;
std::atomic<bool> noteArmed{false};
bool noteAlways = false;
unsigned long wholeBeforeNote = 0;

// Only async-signal-safe calls: the library's undo and count, write,
// sigaction, sigprocmask, raise and _exit.
void undoAndDie(int signal) {
    undoInterruptedWrites();
    if (noteArmed.load(std::memory_order_acquire) &&
        (noteAlways || wholeWritesSoFar() != wholeBeforeNote)) {
        (void)!::write(STDERR_FILENO, writtenNote, writtenNoteSize);
    }
    endBySignal(signal);
}

}  // namespace

void armWrittenNote(const std::string& written, bool always) {
    noteArmed.store(false, std::memory_order_release);
    noteAlways = always;
    const std::string line = "corvane-cli: " + written + "\n";
    writtenNoteSize = std::min(line.size(), sizeof writtenNote);
    std::memcpy(writtenNote, line.data(), writtenNoteSize);
    if (writtenNoteSize == sizeof writtenNote) writtenNote[writtenNoteSize - 1] = '\n';
    wholeBeforeNote = wholeWritesSoFar();
    noteArmed.store(true, std::memory_order_release);
}

void disarmWrittenNote() noexcept { noteArmed.store(false, std::memory_order_release); }

void endBySignal(int signal) noexcept {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only if the signal could not end the process
}

void installInterruptCleanup() {
    for (const int signal : kCleanedUpSignals) {
        if (ignored(signal)) continue;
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

BatchInterrupts::BatchInterrupts() {
    ::sigemptyset(&held_);
    // A blocked signal is queued even when ignored, so an ignored one is
    // left out: nohup's SIGHUP must not stop the batch.
    for (const int signal : kCleanedUpSignals) {
        if (!ignored(signal)) ::sigaddset(&held_, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    watcher_ = std::thread([this] { watch(); });
}

BatchInterrupts::~BatchInterrupts() {
    done_.store(true, std::memory_order_release);
    watcher_.join();
    // A signal that came after the watcher's last look is delivered here,
    // to the handler, with the batch's threads gone.
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void BatchInterrupts::watch() {
    const timespec wait{0, kWatchNanoseconds};
    while (!done_.load(std::memory_order_acquire)) {
        const int signal = ::sigtimedwait(&held_, nullptr, &wait);
        if (signal <= 0) continue;
        int none = 0;
        if (!stop_.compare_exchange_strong(none, signal, std::memory_order_acq_rel)) {
            undoInterruptedWrites();
            endBySignal(signal);
        }
    }
}

}  // namespace corvane

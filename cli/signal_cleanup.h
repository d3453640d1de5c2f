// corvane-cli's answer to Ctrl-C, kill and a closed terminal: whatever the
// run was writing is taken back (its hidden temporaries removed, any file
// already replaced put back, a folder it made removed), then the process
// ends by the same signal, so the shell sees 128 + its number as usual.
#pragma once

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

namespace corvane {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal the shell
// started the program with ignored, as nohup does with SIGHUP, stays
// ignored. (SIGPIPE is ignored by main: a closed pipe is a write error.)
void installInterruptCleanup();

// While a batch runs, its worker threads write on while a handler in one of
// them would clean up, so the three signals are held in every thread of the
// batch and a watcher thread takes them instead. The first one asks the
// batch to stop: no worker starts another write, the writes in flight end
// (complete, or undone as any failed write), and the batch then ends the
// process by that signal. A second one does not wait: it undoes every write
// in progress at once and ends the process. Made before the batch starts
// its threads, so they inherit the held signals; a signal ignored when the
// program started stays ignored.
class BatchInterrupts {
  public:
    BatchInterrupts();
    ~BatchInterrupts();
    BatchInterrupts(const BatchInterrupts&) = delete;
    BatchInterrupts& operator=(const BatchInterrupts&) = delete;

    // The signal that asked the batch to stop, or 0.
    int stopSignal() const { return stop_.load(std::memory_order_acquire); }

  private:
    void watch();

    sigset_t held_{};
    sigset_t previous_{};
    std::atomic<int> stop_{0};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// Between a single run's write and its success line: a signal that comes
// once the write has every file in place (the handler cannot undo it, and
// must not let the run end without a word) prints "corvane-cli: " and
// `written` on standard error before the process ends. Armed before the
// write starts, disarmed once the success line is out. With `always`, the
// line is printed for any signal: a batch's tunes are on disk already while
// it syncs them and prints its table.
void armWrittenNote(const std::string& written, bool always = false);
void disarmWrittenNote() noexcept;

// Ends the process by `signal` as if it had never been caught, so the shell
// sees 128 + its number. Async-signal-safe.
[[noreturn]] void endBySignal(int signal) noexcept;

}  // namespace corvane

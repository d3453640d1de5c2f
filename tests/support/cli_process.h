// Runs corvane-cli as a process of its own, as a shell would: the real
// program in a given folder, with standard output closed or captured; or
// corvane-cli's code in a child made the ordinary user "nobody", for what
// root may always read (no binary to reach: the build folder may be closed
// to that user). The caller gets what it printed and its status as the
// shell shows it (128 + the signal for a process ended by one).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"

namespace corvane::testing {

inline constexpr uid_t kNobody = 65534;

inline std::filesystem::path corvaneCliBinary() {
    return std::filesystem::path(CORVANE_BINARY_DIR) / "cli" / "corvane-cli";
}

struct ProcessSetup {
    std::filesystem::path folder = ".";
    bool closeStdout = false;
};

// Reads everything from `fd` until its writer is gone, then closes it.
inline std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// Starts corvane-cli; its standard output and error go to the returned pipes
// (-1 for a closed standard output).
inline pid_t startCli(const std::vector<std::string>& args, const ProcessSetup& setup, int& outFd,
                      int& errFd) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return -1;
    const std::string binary = corvaneCliBinary().string();
    std::vector<std::string> all = {"corvane-cli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(setup.folder.c_str()) != 0) ::_exit(125);
        ::dup2(err[1], STDERR_FILENO);
        if (setup.closeStdout) {
            ::close(STDOUT_FILENO);
        } else {
            ::dup2(out[1], STDOUT_FILENO);
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (setup.closeStdout) {
        ::close(out[0]);
        out[0] = -1;
    }
    outFd = out[0];
    errFd = err[0];
    return child;
}

// The status as a shell shows it.
inline int shellStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

inline CliRun runCliProcess(const std::vector<std::string>& args, const ProcessSetup& setup) {
    int outFd = -1;
    int errFd = -1;
    const pid_t child = startCli(args, setup, outFd, errFd);
    if (child < 0) return {-1, "", "cannot start corvane-cli"};
    std::string out;
    std::thread reader([&] {
        if (outFd >= 0) out = drain(outFd);
    });
    std::string err = drain(errFd);
    reader.join();
    return {shellStatus(child), out, err};
}

// corvane-cli's code run by "nobody" in `folder`, in a child process.
inline CliRun runCliAsNobody(const std::vector<std::string>& args,
                             const std::filesystem::path& folder) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {-1, "", "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(126);
        }
        const CliRun run = runCliWith(args);
        const auto send = [](int fd, const std::string& text) {
            return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        };
        ::close(out[0]);
        ::close(err[0]);
        if (!send(out[1], run.out) || !send(err[1], run.err)) ::_exit(125);
        ::_exit(run.status);
    }
    ::close(out[1]);
    ::close(err[1]);
    std::string printed = drain(out[0]);
    std::string said = drain(err[0]);
    return {shellStatus(child), printed, said};
}

}  // namespace corvane::testing

// Ctrl-C, kill or a closed terminal while corvane-cli writes: the process
// ends by the signal (the shell sees 128 + its number) and the folder holds
// exactly what it held before, with no hidden temporaries left.
//
// A child process installs corvane-cli's handler and starts a write of a set
// of large files; the fault seam stops it at a chosen step until the test
// sends the signal. Then the real corvane-cli: a single run waiting at a
// FIFO that no player reads, and batches of 40 tunes at -j 16 stopped at
// random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/signal_cleanup.h"
#include "output/file_output.h"
#include "output/output_table.h"
#include "support/cli_process.h"
#include "support/conversion_tunes.h"
#include "support/folder_snapshot.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FolderSnapshot;
using testing::snapshotOf;
using testing::TempDir;

void make(const fs::path& path, const std::string& text, mode_t mode) {
    testing::PsidBuilder::writeBytes(path, {text.begin(), text.end()});
    ::chmod(path.c_str(), mode);
}

int temporariesIn(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".corvane-")) ++count;
    }
    return count;
}

// Waits for a child that should end by `signal`, and says how it ended.
std::string endOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return "lost";
    if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// A child process with corvane-cli's handler whose writes stop for good at
// `step` of file `index`: each write that gets there says so through a
// pipe, so the test can wait for it and then send the signal.
class PausedWrites {
  public:
    PausedWrites(OutputStep step, std::size_t index,
                 const std::function<void(const OutputFaults&)>& writes) {
        int stopped[2];
        if (::pipe(stopped) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(stopped[0]);
            installInterruptCleanup();
            const OutputFaults pause{[&](OutputStep at, std::size_t file) {
                if (at == step && file == index) {
                    if (::write(stopped[1], "!", 1) != 1) ::_exit(3);
                    for (;;) ::pause();
                }
                return 0;
            }};
            writes(pause);
            ::_exit(0);  // no write reached the step
        }
        ::close(stopped[1]);
        stopped_ = stopped[0];
    }
    ~PausedWrites() {
        if (stopped_ >= 0) ::close(stopped_);
    }
    PausedWrites(const PausedWrites&) = delete;
    PausedWrites& operator=(const PausedWrites&) = delete;

    // Waits until `count` writes have stopped, or the child is gone; says
    // how many stopped.
    int waitFor(int count) {
        int reached = 0;
        char mark = 0;
        while (reached < count && stopped_ >= 0 && ::read(stopped_, &mark, 1) == 1) ++reached;
        return reached;
    }
    pid_t child() const { return child_; }

  private:
    pid_t child_ = -1;
    int stopped_ = -1;
};

struct InterruptCase {
    const char* name;
    int signal;
    OutputStep step;
    std::size_t index;
};

const InterruptCase kInterruptCases[] = {
    {"SigtermWhileTemporariesAreWritten", SIGTERM, OutputStep::WriteTemporary, 2},
    {"SigintWhileOldFilesAreKept", SIGINT, OutputStep::KeepOld, 3},
    {"SighupBetweenRenames", SIGHUP, OutputStep::Replace, 2},
    {"SigtermBeforeTheLastRename", SIGTERM, OutputStep::Replace, 3},
};

// Names the case in gtest's messages.
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class OutputInterrupts : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(OutputInterrupts, LeaveNoTemporaryAndEveryFileAsItWas) {
    const InterruptCase& c = GetParam();
    TempDir dir;
    make(dir / "tsmsong.h", std::string(1 << 20, 'i'), 0600);
    make(dir / "steps.csv", std::string(1000, 'c'), 0640);
    make(dir / "song.bin", std::string(4096, 'r'), 0644);
    const std::vector<OutputFile> files = {{dir / "tsmsong.h", std::string(1 << 20, 'I')},
                                           {dir / "steps.csv", std::string(2000, 'C')},
                                           {dir / "preview.wav", std::string(8 << 20, 'W')},
                                           {dir / "song.bin", std::string(4096, 'R')}};
    const FolderSnapshot before = snapshotOf(dir.path());

    PausedWrites paused(c.step, c.index, [&](const OutputFaults& pause) {
        (void)writeFilesAtomically(files, pause);
    });
    ASSERT_GE(paused.child(), 0);
    const pid_t child = paused.child();
    const bool reached = paused.waitFor(1) == 1;
    if (reached) ::kill(child, c.signal);
    EXPECT_TRUE(reached);
    EXPECT_EQ(endOf(child), std::string("signal ") + ::strsignal(c.signal));
    EXPECT_EQ(differences(before, snapshotOf(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(FileOutput, OutputInterrupts, ::testing::ValuesIn(kInterruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

// More writes at once than the table of writes in progress has slots, each
// into a folder of its own that it makes: stopped with its first file
// already renamed into place, every one is undone, and those still waiting
// for a slot have touched nothing.
TEST(FileOutput, ManyWritesAtOnceAreAllUndoneFolderAndAll) {
    constexpr int kWriters = 72;
    constexpr int kGuarded = 64;
    TempDir dir;
    const FolderSnapshot before = snapshotOf(dir.path());
    PausedWrites paused(OutputStep::Replace, 1, [&](const OutputFaults& pause) {
        std::vector<std::thread> writers;
        for (int n = 0; n < kWriters; ++n) {
            writers.emplace_back([&, n] {
                WriteOptions options;
                options.folder = dir / ("tune" + std::to_string(n));
                options.faults = pause;
                (void)writeFilesAtomically({{options.folder / "tsmsong.h", "include\n"},
                                            {options.folder / "song.bin", "rom\n"}},
                                           options);
            });
        }
        for (std::thread& w : writers) w.join();
    });
    ASSERT_GE(paused.child(), 0);
    const pid_t child = paused.child();
    EXPECT_EQ(paused.waitFor(kGuarded), kGuarded);
    ::kill(child, SIGTERM);
    EXPECT_EQ(endOf(child), std::string("signal ") + ::strsignal(SIGTERM));
    EXPECT_EQ(differences(before, snapshotOf(dir.path())), "");
}

TEST(FileOutput, CorvaneCliStoppedWhileAFifoWaitsForItsPlayerLeavesEveryFileAsItWas) {
    const fs::path binary = testing::corvaneCliBinary();
    ASSERT_TRUE(fs::exists(binary)) << binary;
    TempDir dir;
    const fs::path tune =
        testing::tuneWith({testing::kRts}, {testing::kRts}).writeTo(dir / "t.sid");
    make(dir / "tsmsong.h", "old include\n", 0600);
    ASSERT_EQ(::mkfifo((dir / "player").c_str(), 0644), 0);
    const FolderSnapshot before = snapshotOf(dir.path());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        const std::string include = (dir / "tsmsong.h").string();
        const std::string csv = (dir / "steps.csv").string();
        const std::string fifo = (dir / "player").string();
        ::execl(binary.c_str(), "corvane-cli", tune.c_str(), "-o", include.c_str(), "--csv",
                csv.c_str(), "--wav", fifo.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The include file's and the CSV's temporaries are written before the
    // FIFO is opened, and the FIFO has no reader: the run waits there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporariesIn(dir.path()) < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(temporariesIn(dir.path()), 2);
    ::kill(child, SIGINT);
    EXPECT_EQ(endOf(child), std::string("signal ") + ::strsignal(SIGINT));
    EXPECT_EQ(differences(before, snapshotOf(dir.path())), "");
}

// A single run's signal on either side of its last rename: before it, the
// files are as they were and the run ends without a word, as ever; after
// it, the files are new and the line that the handler was given says so
// (the success line may not be out yet).
TEST(FileOutput, AnInterruptRightAfterTheLastRenameStillSaysWhatWasWritten) {
    for (const bool afterLastRename : {false, true}) {
        SCOPED_TRACE(afterLastRename ? "after the last rename" : "before the last rename");
        TempDir dir;
        make(dir / "a.h", "old a\n", 0644);
        make(dir / "b.csv", "old b\n", 0644);
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(said[0]);
            ::dup2(said[1], STDERR_FILENO);
            installInterruptCleanup();
            armWrittenNote("interrupted after writing a.h and b.csv, each file complete");
            const OutputFaults lastRename{[&](OutputStep step, std::size_t index) {
                if (!afterLastRename && step == OutputStep::Replace && index == 1) ::raise(SIGTERM);
                return 0;
            }};
            const Status written = writeFilesAtomically(
                {{dir / "a.h", "new a\n"}, {dir / "b.csv", "new b\n"}}, lastRename);
            // Here the success line would be printed.
            if (written) ::raise(SIGTERM);
            ::_exit(1);
        }
        ::close(said[1]);
        const std::string err = testing::drain(said[0]);
        EXPECT_EQ(endOf(child), std::string("signal ") + ::strsignal(SIGTERM));
        EXPECT_EQ(testing::readFile(dir / "a.h"), afterLastRename ? "new a\n" : "old a\n");
        EXPECT_EQ(testing::readFile(dir / "b.csv"), afterLastRename ? "new b\n" : "old b\n");
        EXPECT_EQ(err, afterLastRename ? "corvane-cli: interrupted after writing a.h and b.csv, "
                                         "each file complete\n"
                                       : "");
        EXPECT_EQ(temporariesIn(dir.path()), 0);
    }
}

// The batch's tunes: one tune under 40 names, so every tune folder that is
// complete holds the same files: one of each output.
constexpr int kBatchTunes = 40;
constexpr int kBatchTrials = 2;

std::string batchTuneName(int n) { return "t" + std::to_string(10 + n); }

// Every third tune has a folder from an earlier run, with old text in all
// its files.
void makeEarlierRun(const fs::path& out) {
    for (int n = 0; n < kBatchTunes; n += 3) {
        const fs::path folder = out / batchTuneName(n);
        fs::create_directories(folder);
        for (const OutputChoice& output : outputChoices()) {
            make(folder / output.batchFile, "earlier run\n", 0644);
        }
    }
}

// Says what in `out` is neither as it was nor complete.
// `earlier` holds the folders as they were.
std::string leftovers(const fs::path& out, const fs::path& earlier,
                      const FolderSnapshot& complete) {
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".corvane-")) found += "temporary " + entry.path().string() + "\n";
        if (entry.is_directory() && fs::is_empty(entry.path())) {
            found += "empty folder " + entry.path().string() + "\n";
        }
    }
    for (const auto& folder : fs::directory_iterator(out)) {
        const FolderSnapshot now = snapshotOf(folder.path());
        const fs::path old = earlier / folder.path().filename();
        if (now == complete) continue;
        if (fs::exists(old) && now == snapshotOf(old)) continue;
        found += "neither old nor complete: " + folder.path().string() + "\n" +
                 differences(complete, now);
    }
    return found;
}

class BatchInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(BatchInterrupt, LeavesEachTuneFolderAsItWasOrCompleteAndNoTemporary) {
    const int signal = GetParam();
    TempDir dir(TempDir::Enter);
    fs::create_directories("tunes");
    const testing::PsidBuilder tune = testing::tuneWith(
        {testing::kRts}, {0x18, 0xA5, 0xF0, 0x69, 0x03, 0x85, 0xF0, 0x8D, 0x01, 0xD4, 0x60});
    for (int n = 0; n < kBatchTunes; ++n) tune.writeTo("tunes/" + batchTuneName(n) + ".sid");
    // Every output; the tracker module one second long, so that a batch
    // stays a matter of seconds.
    std::vector<std::string> outputs = {"--length", "1"};
    for (const OutputChoice& output : furtherOutputs())
        outputs.push_back("--" + std::string(output.name));
    std::vector<std::string> reference = {"tunes/t10.sid", "--out-dir", "reference"};
    reference.insert(reference.end(), outputs.begin(), outputs.end());
    ASSERT_EQ(testing::runCliProcess(reference, {}).status, 0);
    const FolderSnapshot complete = snapshotOf("reference/t10");
    makeEarlierRun("earlier");

    std::mt19937 random(std::random_device{}());
    // The moment: once a number of new tune folders are there (none: while
    // the tunes are still read and converted), and a little later.
    const int earlierFolders = static_cast<int>(
        std::distance(fs::directory_iterator("earlier"), fs::directory_iterator()));
    std::uniform_int_distribution<int> foldersMade(0, (kBatchTunes - earlierFolders) / 2);
    std::uniform_int_distribution<int> lateBy(0, 20);
    for (int trial = 0; trial < kBatchTrials; ++trial) {
        fs::remove_all("out");
        makeEarlierRun("out");
        const int made = foldersMade(random);
        const int late = lateBy(random);
        SCOPED_TRACE(std::string(::strsignal(signal)) + " after " + std::to_string(made) +
                     " new folders and " + std::to_string(late) + " ms");
        std::vector<std::string> args = {"tunes", "--out-dir", "out", "-j", "16"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        int outFd = -1;
        int errFd = -1;
        const pid_t child = testing::startCli(args, {}, outFd, errFd);
        ASSERT_GE(child, 0);
        std::string said;
        std::thread reader([&] {
            testing::drain(outFd);
            said = testing::drain(errFd);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::distance(fs::directory_iterator("out"), fs::directory_iterator()) <
                   earlierFolders + made &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(late));
        ::kill(child, signal);
        EXPECT_EQ(testing::shellStatus(child), 128 + signal);
        reader.join();
        EXPECT_EQ(leftovers("out", "earlier", complete), "") << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchInterrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace corvane

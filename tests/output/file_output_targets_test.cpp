// What a run's output files may be and what writing them leaves on disk. Each
// case sets up a folder, writes a set of files into it and then finds every
// entry of the folder as it was (a failure, whose message names the file and
// the reason) or exactly as it was with only the named files holding their new
// text: same kind, permissions, owner, group and bytes, no hidden leftovers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/file_output.h"
#include "support/conversion_tunes.h"
#include "support/folder_snapshot.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::FolderSnapshot;
using testing::snapshotOf;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

void make(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    testing::PsidBuilder::writeBytes(path, {text.begin(), text.end()});
    ::chmod(path.c_str(), mode);
}

// A player at the other end of a FIFO. It holds the reading end open from
// the start, so the writer's open() does not wait, and a short text fits the
// pipe's buffer, so nothing needs to read while the write goes on.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What the writer left in the pipe.
    std::string received() const {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while (fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int fd_;
};

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }

// The device numbers of /dev/null and /dev/full, made as nodes of our own.
void makeDevice(const fs::path& path, unsigned minorNumber) {
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)), 0);
}

bool canMakeDevices(const fs::path& folder) {
    if (::geteuid() != 0) return false;
    const fs::path probe = folder / "probe";
    if (::mknod(probe.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return false;
    // A folder on a nodev mount accepts the node but refuses to open it.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    ::unlink(probe.c_str());
    return fd >= 0;
}

void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Writes the set in a child that is not root, as someone sharing a folder
// with others would.
Status writeAsNobody(const std::vector<OutputFile>& files) {
    int report[2];
    if (::pipe(report) != 0) return Error{"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        const Status written = writeFilesAtomically(files);
        const std::string message = written ? "" : written.message();
        if (::write(report[1], message.data(), message.size()) < 0) ::_exit(3);
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return success();
    return Error{message.empty() ? "child ended with status " + std::to_string(status) : message};
}

enum class Needs { Anyone, Root, DeviceNodes };

struct Fixture {
    std::vector<OutputFile> files;
    std::function<void()> check;  // more to see once the write is over
};

struct TargetCase {
    const char* name;
    Needs needs;
    std::function<Fixture(const fs::path& dir)> setUp;
    // Empty for a write that succeeds; else the file the message names and
    // the reason it gives.
    std::string failing;
    std::string reason;
    // For a success: the files below the folder that get new text.
    std::vector<std::pair<std::string, std::string>> changed;
    std::function<int(OutputStep, std::size_t)> fault = nullptr;
    bool asNobody = false;
};

// Three files, one of them new, for the faults: the last is the one that fails.
Fixture threeFiles(const fs::path& dir) {
    make(dir / "tsmsong.h", "old include\n", 0600);
    make(dir / "preview.wav", "old wav\n", 0640);
    return {{{dir / "tsmsong.h", "new include\n"},
             {dir / "steps.csv", "new csv\n"},
             {dir / "preview.wav", "new wav\n"}},
            nullptr};
}
const std::vector<std::pair<std::string, std::string>> kThreeFilesChanged = {
    {"tsmsong.h", "new include\n"}, {"steps.csv", "new csv\n"}, {"preview.wav", "new wav\n"}};

int noHardLinks(OutputStep step, std::size_t) { return step == OutputStep::KeepOld ? EPERM : 0; }

// A file whose bytes come block by block while it is written, as a WAV
// preview's do; at block `failAt` the producer fails on its own.
OutputFile streamed(const fs::path& path, std::vector<std::string> blocks, int failAt = -1) {
    OutputFile file{path, {}, {}};
    file.produce = [blocks = std::move(blocks), failAt](const ByteSink& sink) -> Status {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (static_cast<int>(i) == failAt) return Error{"the render failed"};
            if (Status taken = sink(blocks[i]); !taken) return taken;
        }
        return success();
    };
    return file;
}
const std::vector<std::string> kWavBlocks = {"RIFF", " new", " wav\n"};

const std::string k250 = std::string(246, 'n') + ".csv";
const std::string k255 = std::string(251, 'n') + ".wav";
const std::string k256 = std::string(252, 'n') + ".wav";

const TargetCase kTargetCases[] = {
    {"FifoIsWrittenDirectly",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old include\n");
         makeFifo(dir / "player");
         auto reader = std::make_shared<FifoReader>(dir / "player");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, {dir / "player", "RIFF wav\n"}},
                        [reader] { EXPECT_EQ(reader->received(), "RIFF wav\n"); }};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"}}},
    {"SymlinkToAFifoIsWrittenThrough",
     Needs::Anyone,
     [](const fs::path& dir) {
         makeFifo(dir / "player");
         fs::create_symlink("player", dir / "preview.wav");
         auto reader = std::make_shared<FifoReader>(dir / "player");
         return Fixture{{{dir / "preview.wav", "RIFF wav\n"}},
                        [reader] { EXPECT_EQ(reader->received(), "RIFF wav\n"); }};
     },
     "",
     "",
     {}},
    {"CharacterDeviceIsWrittenDirectly",
     Needs::DeviceNodes,
     [](const fs::path& dir) {
         makeDevice(dir / "null", 3);
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, {dir / "null", "RIFF wav\n"}}, {}};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"}}},
    {"SymlinkToADeviceIsWrittenThrough",
     Needs::DeviceNodes,
     [](const fs::path& dir) {
         makeDevice(dir / "null", 3);
         fs::create_symlink(dir / "null", dir / "preview.wav");
         return Fixture{{{dir / "preview.wav", "RIFF wav\n"}}, {}};
     },
     "",
     "",
     {}},
    {"FailingDeviceChangesNoFile",
     Needs::DeviceNodes,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old include\n");
         makeDevice(dir / "full", 7);
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, {dir / "full", "RIFF wav\n"}}, {}};
     },
     "full",
     "No space left on device",
     {}},
    {"SocketIsRefusedAndChangesNoFile",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old include\n");
         makeSocket(dir / "sock");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, {dir / "sock", "RIFF wav\n"}}, {}};
     },
     "sock",
     "No such device or address",
     {}},
    {"ReplacedFilesKeepTheirPermissions",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old\n", 0600);
         make(dir / "steps.csv", "old\n", 0640);
         make(dir / "preview.wav", "old\n", 0444);
         make(dir / "song.bin", "old\n", 0755);
         return Fixture{{{dir / "tsmsong.h", "new include\n"},
                         {dir / "steps.csv", "new csv\n"},
                         {dir / "preview.wav", "new wav\n"},
                         {dir / "song.bin", "new rom\n"}},
                        {}};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"},
      {"steps.csv", "new csv\n"},
      {"preview.wav", "new wav\n"},
      {"song.bin", "new rom\n"}}},
    {"ReplacedFileKeepsItsOwnerAndGroup",
     Needs::Root,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old\n", 0640);
         EXPECT_EQ(::chown((dir / "tsmsong.h").c_str(), 4242, 4343), 0);
         return Fixture{{{dir / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"}}},
    {"SymlinkIntoAnotherFolderIsFollowed",
     Needs::Anyone,
     [](const fs::path& dir) {
         fs::create_directory(dir / "songs");
         make(dir / "songs" / "tsmsong.h", "old\n", 0600);
         fs::create_symlink("songs/tsmsong.h", dir / "tsmsong.h");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"songs/tsmsong.h", "new include\n"}}},
    {"ChainOfSymlinksIsFollowed",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "real.h", "old\n", 0640);
         fs::create_symlink(dir / "real.h", dir / "second");
         fs::create_symlink("second", dir / "tsmsong.h");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"real.h", "new include\n"}}},
    {"DanglingSymlinkGetsItsFile",
     Needs::Anyone,
     [](const fs::path& dir) {
         fs::create_symlink("made.h", dir / "tsmsong.h");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"made.h", "new include\n"}}},
    {"SymlinkLoopIsRefused",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "steps.csv", "old\n");
         fs::create_symlink("other", dir / "tsmsong.h");
         fs::create_symlink("tsmsong.h", dir / "other");
         return Fixture{{{dir / "steps.csv", "new csv\n"}, {dir / "tsmsong.h", "new include\n"}},
                        {}};
     },
     "tsmsong.h",
     "Too many levels of symbolic links",
     {}},
    {"HardLinkedFileIsSplit",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old\n");
         fs::create_hard_link(dir / "tsmsong.h", dir / "backup.h");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"}}},
    {"NamesOf250And255BytesAreWritten",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / k250, "old\n", 0600);
         return Fixture{{{dir / k250, "new csv\n"}, {dir / k255, "new wav\n"}}, {}};
     },
     "",
     "",
     {{k250, "new csv\n"}, {k255, "new wav\n"}}},
    {"NameOf256BytesIsRefused",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old\n");
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, {dir / k256, "new wav\n"}}, {}};
     },
     k256,
     "File name too long",
     {}},
    {"LastRenameFailsAndEveryFileStays",
     Needs::Anyone,
     threeFiles,
     "preview.wav",
     "Input/output error",
     {},
     [](OutputStep step, std::size_t index) {
         return step == OutputStep::Replace && index == 2 ? EIO : 0;
     }},
    {"LastRenameFailsWithoutHardLinksAndEveryFileStays",
     Needs::Anyone,
     threeFiles,
     "preview.wav",
     "Input/output error",
     {},
     [](OutputStep step, std::size_t index) {
         return step == OutputStep::Replace && index == 2 ? EIO : noHardLinks(step, index);
     }},
    {"FilesystemWithoutHardLinksStillReplaces", Needs::Anyone, threeFiles, "", "",
     kThreeFilesChanged, noHardLinks},
    {"FullDiskOnTheLastTemporaryChangesNoFile",
     Needs::Anyone,
     threeFiles,
     "preview.wav",
     "No space left on device",
     {},
     [](OutputStep step, std::size_t index) {
         return step == OutputStep::WriteTemporary && index == 2 ? ENOSPC : 0;
     }},
    // In a sticky folder such as /tmp, a file of someone else's cannot be
    // replaced even by one who may write it; the new file of the set goes too.
    {"SomeoneElsesFileInAStickyFolderStays",
     Needs::Root,
     [](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0755));
         fs::create_directory(dir / "shared");
         fs::permissions(dir / "shared", fs::perms(01777));
         make(dir / "shared" / "tsmsong.h", "old\n", 0666);
         return Fixture{{{dir / "shared" / "steps.csv", "new csv\n"},
                         {dir / "shared" / "tsmsong.h", "new include\n"}},
                        {}};
     },
     "shared/tsmsong.h",
     "Operation not permitted",
     {},
     nullptr,
     true},
    // Where the folder lets anyone replace it, the new file is the writer's:
    // only root may give a file away.
    {"SomeoneElsesFileInASharedFolderBecomesTheWritersOwn",
     Needs::Root,
     [](const fs::path& dir) {
         fs::permissions(dir, fs::perms(0755));
         fs::create_directory(dir / "shared");
         fs::permissions(dir / "shared", fs::perms(0777));
         make(dir / "shared" / "tsmsong.h", "old\n", 0640);
         return Fixture{{{dir / "shared" / "tsmsong.h", "new include\n"}}, {}};
     },
     "",
     "",
     {{"shared/tsmsong.h", "new include\n"}},
     nullptr,
     true},
    // A streamed file is one file like any other: it replaces the old one
    // whole, or it fails and nothing changes.
    {"StreamedFileGetsItsBlocksInOrder",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "preview.wav", "old wav\n", 0640);
         return Fixture{
             {{dir / "tsmsong.h", "new include\n"}, streamed(dir / "preview.wav", kWavBlocks)}, {}};
     },
     "",
     "",
     {{"tsmsong.h", "new include\n"}, {"preview.wav", "RIFF new wav\n"}}},
    {"StreamedFileThatFailsMidwayChangesNoFile",
     Needs::Anyone,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old include\n");
         make(dir / "preview.wav", "old wav\n");
         return Fixture{
             {{dir / "tsmsong.h", "new include\n"}, streamed(dir / "preview.wav", kWavBlocks, 2)},
             {}};
     },
     "preview.wav",
     "Input/output error",
     {}},
    {"StreamedFifoGetsItsBlocks",
     Needs::Anyone,
     [](const fs::path& dir) {
         makeFifo(dir / "player");
         auto reader = std::make_shared<FifoReader>(dir / "player");
         return Fixture{{streamed(dir / "player", kWavBlocks)},
                        [reader] { EXPECT_EQ(reader->received(), "RIFF new wav\n"); }};
     },
     "",
     "",
     {}},
    {"StreamedFileToAFullDeviceChangesNoFile",
     Needs::DeviceNodes,
     [](const fs::path& dir) {
         make(dir / "tsmsong.h", "old include\n");
         makeDevice(dir / "full", 7);
         return Fixture{{{dir / "tsmsong.h", "new include\n"}, streamed(dir / "full", kWavBlocks)},
                        {}};
     },
     "full",
     "No space left on device",
     {}},
};

// Names the case in gtest's messages.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class OutputTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTargets, LeaveEveryFileAsItWasOrExactlyNew) {
    const TargetCase& c = GetParam();
    if (c.needs != Needs::Anyone && ::geteuid() != 0) GTEST_SKIP() << "only root may do this";
    TempDir dir;
    if (c.needs == Needs::DeviceNodes && !canMakeDevices(dir.path())) {
        GTEST_SKIP() << "this folder cannot hold device nodes";
    }
    const mode_t umaskBefore = ::umask(022);
    Fixture setup = c.setUp(dir.path());
    const FolderSnapshot before = snapshotOf(dir.path());
    const Status written = c.asNobody ? writeAsNobody(setup.files)
                                      : writeFilesAtomically(setup.files, OutputFaults{c.fault});
    ::umask(umaskBefore);
    if (setup.check) setup.check();

    FolderSnapshot expected = before;
    if (c.failing.empty()) {
        ASSERT_TRUE(written) << written.message();
        for (const auto& [name, text] : c.changed) {
            testing::FolderEntry& entry = expected[name];
            if (entry.kind != 'f') entry = {'f', 0644, ::geteuid(), ::getegid(), ""};
            if (c.asNobody) entry.owner = entry.group = kNobody;
            entry.text = text;
        }
    } else {
        ASSERT_FALSE(written);
        EXPECT_TRUE(contains(written.message(), "\"" + (dir / c.failing).string() + "\""));
        EXPECT_TRUE(contains(written.message(), c.reason));
    }
    EXPECT_EQ(differences(expected, snapshotOf(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(FileOutput, OutputTargets, ::testing::ValuesIn(kTargetCases),
                         [](const ::testing::TestParamInfo<TargetCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane

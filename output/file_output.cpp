#include "output/file_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The kernel's own limit on a chain of symbolic links.
constexpr int kMaxLinkHops = 40;
// Tries for a free random name before giving up with EEXIST.
constexpr int kNameAttempts = 100;
constexpr char kNamePrefix[] = ".corvane-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kBackupSuffix[] = ".old";
// An old file moved aside rather than linked (no hard links there) may be
// its only copy after a SIGKILL, so it has a name no later run removes.
constexpr char kAsideSuffix[] = ".was";
constexpr std::size_t kSuffixSize = sizeof kTemporarySuffix - 1;
constexpr std::size_t kRandomLetters = 6;
// ".corvane-PID-XXXXXX.tmp": it says whose it is to anyone who finds one
// after a SIGKILL, and the writer's process id lets a later write see that
// its writer is gone and take it away.
constexpr std::size_t kShortNameSize = sizeof(".corvane-4294967295-XXXXXX.tmp");

// Where one regular target stands in the write. The stage is set before the
// step it names, and undoFile() is right whether that step has happened yet
// or not, so a signal between the two does no harm.
enum Stage : int {
    kIdle,       // nothing on disk yet
    kStaged,     // the temporary (and perhaps the hard link keeping the old file) exists
    kReplacing,  // the old file may be beside the target and the new one under its name
};

// One regular target of a write. A signal handler reads the atomics and the
// fixed-size names; everything below `index` is the writer's alone.
struct PendingFile {
    std::atomic<int> stage{kIdle};
    std::atomic<bool> hasBackup{false};
    int folder = -1;  // the real target's folder, for the *at() calls
    char name[NAME_MAX + 1] = {};
    char temporary[kShortNameSize] = {};
    char backup[kShortNameSize] = {};

    std::size_t index = 0;  // in the caller's set
    fs::path folderPath;
    bool existed = false;
    bool linked = false;   // the backup is a hard link, so the target never goes missing
    bool removal = false;  // a file of an earlier write that this one takes away
    struct stat old {};
};

struct PendingWrite {
    std::atomic<bool> committed{false};
    // Every file of the set has a record from the start, idle until its
    // temporary is staged, so a signal handler may look at all of them
    // while `count` still grows.
    PendingFile* files = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;  // located so far: the writer's alone
    // The folders the write makes for its files, removed again unless the
    // write is committed: the last `levels` names of the folder's path,
    // below the folder `parent`, the deepest `made` of them made here.
    std::atomic<int> made{0};
    int parent = -1;
    int levels = 0;
    char folders[PATH_MAX] = {};
    // The folder itself, opened name by name without following a link, when
    // the write takes nothing inside it through one.
    int inside = -1;
    int above = -1;  // and the folder above it, when the write made or opened both
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<PendingWrite*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// The one process-wide thing in the library: the writes in progress, so that
// a front end's signal handler, which can reach nothing but globals, can take
// their temporaries away. It holds pointers only; each write owns its own
// record and takes a free slot for its lifetime. A write that finds every
// slot taken waits for one before it touches the disk, so however many
// threads write at once, every write on disk is in the table.
constexpr std::size_t kGuardedWrites = 64;
constexpr auto kSlotWait = std::chrono::milliseconds(1);
std::atomic<PendingWrite*> writesInProgress[kGuardedWrites];
// Set by undoInterruptedWrites(): the process is ending, and a write on
// another thread takes no further step on disk.
std::atomic<bool> ending{false};
// Writes whose every file is in place, counted by the writer, and by the
// undo when it finds one it must leave whole.
std::atomic<unsigned long> wholeWrites{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free);

// Where a write running beside the undo stops for good; the process ends
// in a moment. (The window between this look and the next step is the one
// gap left: threads that write at once should hold the signals and be
// stopped by their program, as corvane-cli's batch does.)
void stopIfEnding() {
    while (ending.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::hours(1));
}

Error failure(const std::string& what, const fs::path& path, int reason) {
    return Error{"cannot " + what + " \"" + path.string() + "\": " + std::strerror(reason)};
}

void makeName(char (&out)[kShortNameSize], const char* suffix) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's randomness the clock still gives a name that
        // O_EXCL keeps from clashing.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                            (static_cast<std::uint64_t>(now.tv_sec) << 24) ^
                            (static_cast<std::uint64_t>(::getpid()) << 44);
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::size_t at = sizeof kNamePrefix - 1;
    std::memcpy(out, kNamePrefix, at);
    char digits[16];
    std::size_t count = 0;
    for (auto pid = static_cast<unsigned>(::getpid()); count == 0 || pid > 0; pid /= 10) {
        digits[count++] = static_cast<char>('0' + pid % 10);
    }
    while (count > 0) out[at++] = digits[--count];
    out[at++] = '-';
    for (std::size_t i = 0; i < sizeof random; ++i) out[at++] = kLetters[random[i] % 62];
    std::memcpy(out + at, suffix, kSuffixSize + 1);
}

// The writer of ".corvane-PID-XXXXXX.tmp" or ".old", if the name is one of
// those; 0 otherwise. An aside name (".was") is never taken for one.
pid_t writerOf(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t prefix = sizeof kNamePrefix - 1;
    if (length < prefix + 2 + kRandomLetters + kSuffixSize ||
        std::strncmp(name, kNamePrefix, prefix) != 0) {
        return 0;
    }
    const char* suffix = name + length - kSuffixSize;
    if (std::strcmp(suffix, kTemporarySuffix) != 0 && std::strcmp(suffix, kBackupSuffix) != 0) {
        return 0;
    }
    const char* dash = suffix - kRandomLetters - 1;
    if (*dash != '-') return 0;
    long long pid = 0;
    for (const char* c = name + prefix; c < dash; ++c) {
        if (*c < '0' || *c > '9' || pid > INT_MAX) return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid > 0 && pid <= INT_MAX && dash > name + prefix ? static_cast<pid_t>(pid) : 0;
}

// Takes away the temporaries and kept old files a killed write left in a
// folder: those whose writer's process is gone. (Another process now under
// that id keeps them until it too is gone.) A temporary is never the only
// copy of anything, nor is a hard link that kept an old file.
void removeAbandoned(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const pid_t self = ::getpid();
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t writer = writerOf(entry->d_name);
        if (writer == 0 || writer == self) continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            gone.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    for (const std::string& name : gone) ::unlinkat(folder, name.c_str(), 0);
}

// Puts one target back as it was before the write. Only lock-free loads,
// renameat() and unlinkat(): async-signal-safe. Returns the errno of an old
// file that could not be brought back (it then stays under its backup name).
int undoFile(PendingFile& file) noexcept {
    const int stage = file.stage.load(std::memory_order_acquire);
    const bool hasBackup = file.hasBackup.load(std::memory_order_acquire);
    int lost = 0;
    if (stage == kReplacing) {
        if (hasBackup) {
            // Brings the old file back over the new one or from beside the
            // target. If the rename over it has not happened, the backup is a
            // hard link of the target itself, for which rename does nothing.
            if (::renameat(file.folder, file.backup, file.folder, file.name) != 0 &&
                errno != ENOENT) {
                lost = errno;
            }
        } else {
            ::unlinkat(file.folder, file.name, 0);
        }
    }
    if (stage != kIdle) {
        if (hasBackup && lost == 0) ::unlinkat(file.folder, file.backup, 0);
        ::unlinkat(file.folder, file.temporary, 0);
    }
    file.stage.store(kIdle, std::memory_order_release);
    return lost;
}

// Once every new file is in place the old ones are let go.
void dropBackup(PendingFile& file) noexcept {
    if (file.hasBackup.load(std::memory_order_acquire)) ::unlinkat(file.folder, file.backup, 0);
    file.hasBackup.store(false, std::memory_order_release);
}

// The folders the write made go again once its files are gone, the deepest
// first (rmdir only takes an empty one).
void removeMadeFolders(PendingWrite& write) noexcept {
    const int made = write.made.exchange(0, std::memory_order_acq_rel);
    char path[PATH_MAX];
    for (int level = write.levels; level > write.levels - made; --level) {
        // The first `level` names of the path.
        std::size_t end = 0;
        for (int names = 0; write.folders[end] != '\0'; ++end) {
            if (write.folders[end] == '/' && ++names == level) break;
        }
        std::memcpy(path, write.folders, end);
        path[end] = '\0';
        ::unlinkat(write.parent, path, AT_REMOVEDIR);
    }
}

void undoWrite(PendingWrite& write) noexcept {
    const bool committed = write.committed.load(std::memory_order_acquire);
    if (committed) wholeWrites.fetch_add(1, std::memory_order_acq_rel);
    // Backwards, so a target named twice in the set ends with its oldest text.
    for (std::size_t i = write.capacity; i-- > 0;) {
        if (committed) {
            dropBackup(write.files[i]);
        } else {
            undoFile(write.files[i]);
        }
    }
    if (!committed) removeMadeFolders(write);
}

// Closes a write's folders when it ends and, once entered, holds its slot in
// the table of writes in progress.
class WriteGuard {
  public:
    explicit WriteGuard(PendingWrite& write) : write_(write) {}
    ~WriteGuard() {
        if (slot_ != nullptr) {
            PendingWrite* expected = &write_;
            slot_->compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
        for (std::size_t i = 0; i < write_.count; ++i) ::close(write_.files[i].folder);
        if (write_.parent >= 0) ::close(write_.parent);
        if (write_.inside >= 0) ::close(write_.inside);
        if (write_.above >= 0) ::close(write_.above);
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

    void enter() {
        for (;; std::this_thread::sleep_for(kSlotWait)) {
            for (std::atomic<PendingWrite*>& slot : writesInProgress) {
                PendingWrite* expected = nullptr;
                if (slot.compare_exchange_strong(expected, &write_, std::memory_order_acq_rel)) {
                    slot_ = &slot;
                    return;
                }
            }
        }
    }

  private:
    PendingWrite& write_;
    std::atomic<PendingWrite*>* slot_ = nullptr;
};

int writeAll(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : EIO;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Writes a file's bytes to `fd`: its content, or what its producer makes,
// block by block as it is made. Returns 0 or an errno.
int writeContent(int fd, const OutputFile& output) {
    if (!output.produce) return writeAll(fd, output.content);
    int reason = 0;
    const Status made = output.produce([fd, &reason](std::string_view block) -> Status {
        // A long render takes no further step once the process is ending.
        stopIfEnding();
        reason = writeAll(fd, block);
        if (reason != 0) return Error{std::strerror(reason)};
        return success();
    });
    if (reason == 0 && !made) reason = EIO;
    return reason;
}

// Follows a chain of symbolic links to the name it finally stands for, which
// need not exist yet, so that the link stays a link and the file it names
// gets the new text. Returns 0 or an errno.
int followLinks(fs::path& path) {
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        if (hop == kMaxLinkHops) return ELOOP;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) == sizeof link) return ENAMETOOLONG;
        const fs::path next(std::string(link, static_cast<std::size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

bool isDevice(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// Whether `name` is one entry of a folder: not empty, not "." or "..", and
// without a "/" that would reach into another folder.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Puts a target's name into its record: one entry of its folder, short
// enough for one. Returns 0 or an errno.
int nameTarget(const std::string& name, PendingFile& file) {
    if (!isEntryName(name)) return EISDIR;
    if (name.size() > NAME_MAX) return ENAMETOOLONG;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    return 0;
}

// In a sticky folder such as /tmp only the owner of a file (or of the
// folder) may take its name away, so a hard link to someone else's file
// made there could not be removed again; moving the old file aside
// instead lets the kernel say no before anything has changed.
void chooseHowToKeep(PendingFile& file) {
    struct stat info {};
    const uid_t self = ::geteuid();
    file.linked = !(::fstat(file.folder, &info) == 0 && (info.st_mode & S_ISVTX) != 0 &&
                    self != 0 && self != file.old.st_uid && self != info.st_uid);
}

// Finds where a regular target really lives and what is there now. Returns
// 0 with the folder open, an errno, or -1 for a target that turned out to be
// a device after all.
int locate(const fs::path& path, PendingFile& file) {
    fs::path real = path;
    if (const int reason = followLinks(real); reason != 0) return reason;
    if (real.empty()) return ENOENT;
    if (const int reason = nameTarget(real.filename().string(), file); reason != 0) return reason;
    file.folderPath = real.has_parent_path() ? real.parent_path() : fs::path(".");

    const int folder = ::open(file.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    int reason = 0;
    file.existed = ::fstatat(folder, file.name, &file.old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!file.existed && errno != ENOENT) reason = errno;
    if (file.existed && S_ISDIR(file.old.st_mode)) reason = EISDIR;
    if (file.existed && isDevice(file.old.st_mode)) reason = -1;
    if (reason != 0) {
        ::close(folder);
        return reason;
    }
    file.folder = folder;
    chooseHowToKeep(file);
    return 0;
}

// A target inside a folder opened without following links: `name` itself
// is looked at, never followed. Returns 0 with the folder's descriptor
// duplicated into the record, ELOOP for a symbolic link, ENXIO for a FIFO,
// device or socket (none of which a write into such a folder made), or
// another errno.
int locateInside(int folder, const std::string& name, const fs::path& folderPath,
                 PendingFile& file) {
    if (const int reason = nameTarget(name, file); reason != 0) return reason;
    file.folderPath = folderPath;
    file.existed = ::fstatat(folder, file.name, &file.old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!file.existed && errno != ENOENT) return errno;
    if (file.existed && S_ISLNK(file.old.st_mode)) return ELOOP;
    if (file.existed && S_ISDIR(file.old.st_mode)) return EISDIR;
    if (file.existed && !S_ISREG(file.old.st_mode)) return ENXIO;
    file.folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (file.folder < 0) return errno;
    chooseHowToKeep(file);
    return 0;
}

// Creates the temporary beside the real target with O_EXCL under a fresh
// random name and writes the text to it. A replacement gets the old file's
// permissions and, where allowed, owner and group; a new file 0666 less the
// umask, which the kernel applies. Returns 0 or an errno.
int writeTemporary(PendingFile& file, const OutputFile& output, bool sync) {
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        // The name is valid for a signal handler only while it is whole.
        file.stage.store(kIdle, std::memory_order_release);
        makeName(file.temporary, kTemporarySuffix);
        file.stage.store(kStaged, std::memory_order_release);
        // Unreadable by others until it has the old file's permissions.
        fd = ::openat(file.folder, file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      file.existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int reason = errno;
        file.stage.store(kIdle, std::memory_order_release);
        return reason;
    }

    int reason = 0;
    if (file.existed) {
        struct stat made {};
        if (::fstat(fd, &made) != 0) reason = errno;
        if (reason == 0 && (made.st_uid != file.old.st_uid || made.st_gid != file.old.st_gid) &&
            ::fchown(fd, file.old.st_uid, file.old.st_gid) != 0) {
            // Only root may give a file away; anyone may keep a group they
            // belong to, and where that fails too the group is the folder's,
            // as for a new file.
            if (errno == EPERM && ::geteuid() != 0) {
                (void)::fchown(fd, static_cast<uid_t>(-1), file.old.st_gid);
            } else {
                reason = errno;
            }
        }
        if (reason == 0 && ::fchmod(fd, file.old.st_mode & 07777) != 0) reason = errno;
    }
    if (reason == 0) reason = writeContent(fd, output);
    if (reason == 0 && sync && ::fsync(fd) != 0) reason = errno;
    if (::close(fd) != 0 && reason == 0) reason = errno;
    return reason;
}

// A device, FIFO or socket takes the text as it comes, as with cp. Returns 0
// or an errno.
int writeDevice(const fs::path& path, const OutputFile& output) {
    int fd;
    do {
        // No O_TRUNC: a device has nothing to truncate, and if the name has
        // become a regular file meanwhile it must not be cut short.
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat info {};
    int reason = ::fstat(fd, &info) != 0 ? errno : 0;
    if (reason == 0 && !isDevice(info.st_mode)) reason = EEXIST;
    if (reason == 0) reason = writeContent(fd, output);
    if (::close(fd) != 0 && reason == 0) reason = errno;
    return reason;
}

// Keeps the old file under a hidden name beside it before its name is taken:
// a hard link, so the target is never missing, else (a filesystem without
// hard links, a file of someone else's) a name the old file is moved to just
// before the rename. `fault` makes the hard link fail as the system would.
void keepOld(PendingFile& file, int fault) {
    if (!file.linked) return;
    int reason = fault;
    for (int attempt = 0; attempt < kNameAttempts && reason == 0; ++attempt) {
        file.hasBackup.store(false, std::memory_order_release);
        makeName(file.backup, kBackupSuffix);
        file.hasBackup.store(true, std::memory_order_release);
        if (::linkat(file.folder, file.name, file.folder, file.backup, 0) == 0) return;
        if (errno != EEXIST) reason = errno;
    }
    file.hasBackup.store(false, std::memory_order_release);
    if (reason == ENOENT) {
        file.existed = false;  // gone meanwhile: there is nothing to keep
    } else {
        file.linked = false;
    }
}

int chooseAsideName(PendingFile& file) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        makeName(file.backup, kAsideSuffix);
        struct stat taken {};
        if (::fstatat(file.folder, file.backup, &taken, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return errno;
            file.hasBackup.store(true, std::memory_order_release);
            return 0;
        }
    }
    return EEXIST;
}

// Puts the new file under the target's name; the old one is under its backup
// name by then, or still a hard link there. Returns 0 or an errno.
int replace(PendingFile& file) {
    if (file.existed && !file.linked) {
        if (const int reason = chooseAsideName(file); reason != 0) return reason;
    }
    file.stage.store(kReplacing, std::memory_order_release);
    if (file.existed && !file.linked &&
        ::renameat(file.folder, file.name, file.folder, file.backup) != 0) {
        // A file to take away that is gone already is as good as taken.
        return file.removal && errno == ENOENT ? 0 : errno;
    }
    if (file.removal) return 0;
    if (::renameat(file.folder, file.temporary, file.folder, file.name) != 0) return errno;
    return 0;
}

// The walk of makeFolders() that follows no link: each name is looked at
// and opened relative to the folder above it, never through a link.
int openFoldersInside(const fs::path& above, const std::vector<std::string>& names,
                      PendingWrite& write, fs::path& refused) {
    int current = ::fcntl(write.parent, F_DUPFD_CLOEXEC, 0);
    if (current < 0) return errno;
    fs::path shown = above;
    for (const std::string& name : names) {
        shown /= name;
        struct stat info {};
        int reason = 0;
        if (::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                reason = ELOOP;
            else if (!S_ISDIR(info.st_mode))
                reason = ENOTDIR;
        } else if (errno != ENOENT) {
            reason = errno;
        } else {
            // Counted before it exists, so an interrupt just after mkdir removes it.
            const int made = write.made.load(std::memory_order_relaxed);
            write.made.store(made + 1, std::memory_order_release);
            if (::mkdirat(current, name.c_str(), 0777) != 0) {
                reason = errno;
                write.made.store(made, std::memory_order_release);
                if (reason == EEXIST) reason = 0;  // made meanwhile: looked at when opened
            }
        }
        const int next = reason != 0 ? -1
                                     : ::openat(current, name.c_str(),
                                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (reason == 0 && next < 0) reason = errno == ENOTDIR ? ELOOP : errno;
        if (reason == 0 && (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode))) reason = ELOOP;
        if (reason == 0 && &name == &names.back() && names.size() > 1) {
            write.above = current;
        } else {
            ::close(current);
        }
        if (reason != 0) {
            if (next >= 0) ::close(next);
            if (reason == ELOOP) refused = shown;
            return reason;
        }
        current = next;
    }
    write.inside = current;
    return 0;
}

// Makes the folder the files go into and up to `levels` - 1 missing folders
// above it, unless they are there already. With `noLinks` those folders are
// looked at and opened one name at a time without following a link (a link
// among them is ELOOP, its path in `refused`), and the folder stays open as
// `write.inside`. Returns 0 or an errno.
int makeFolders(const fs::path& wanted, int levels, bool noLinks, PendingWrite& write,
                fs::path& refused) {
    fs::path folder = wanted.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    std::vector<std::string> names;
    for (int n = 0; n < levels && folder.has_filename(); ++n) {
        const std::string name = folder.filename().string();
        if (name == "." || name == "..") break;
        if (name.size() > NAME_MAX) return ENAMETOOLONG;
        names.insert(names.begin(), name);
        folder = folder.parent_path();
    }
    if (names.empty()) return 0;  // "." or "..": a folder that is there
    std::string path;
    for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
    if (path.size() >= sizeof write.folders) return ENAMETOOLONG;
    write.parent = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (write.parent < 0) return errno;
    std::memcpy(write.folders, path.c_str(), path.size() + 1);
    write.levels = static_cast<int>(names.size());
    if (noLinks) return openFoldersInside(folder, names, write, refused);

    std::string prefix;
    for (int level = 1; level <= write.levels; ++level) {
        prefix += (level == 1 ? "" : "/") + names[static_cast<std::size_t>(level - 1)];
        struct stat info {};
        if (::fstatat(write.parent, prefix.c_str(), &info, 0) == 0) {
            if (!S_ISDIR(info.st_mode)) return ENOTDIR;
            continue;
        }
        if (errno != ENOENT) return errno;
        // Counted before it exists, so an interrupt just after mkdir removes it.
        const int made = write.made.load(std::memory_order_relaxed);
        write.made.store(made + 1, std::memory_order_release);
        if (::mkdirat(write.parent, prefix.c_str(), 0777) == 0) continue;
        const int reason = errno;
        write.made.store(made, std::memory_order_release);
        if (reason != EEXIST || ::fstatat(write.parent, prefix.c_str(), &info, 0) != 0 ||
            !S_ISDIR(info.st_mode)) {
            return reason;
        }
    }
    return 0;
}

}  // namespace

Status writeFilesAtomically(const std::vector<OutputFile>& files) {
    return writeFilesAtomically(files, WriteOptions{});
}

Status writeFilesAtomically(const std::vector<OutputFile>& files, const OutputFaults& faults) {
    WriteOptions options;
    options.faults = faults;
    return writeFilesAtomically(files, options);
}

Status writeFilesAtomically(const std::vector<OutputFile>& files, const WriteOptions& options) {
    auto fault = [&options](OutputStep step, std::size_t index) {
        return options.faults.before ? options.faults.before(step, index) : 0;
    };

    const std::size_t capacity =
        files.size() + (options.noLinks
                            ? options.stale.size() + options.staleAbove.size() +
                                  options.staleFolders.size() * options.staleFolderFiles.size()
                            : 0);
    const std::unique_ptr<PendingFile[]> regular(new PendingFile[capacity]);
    PendingWrite write;
    write.files = regular.get();
    write.capacity = capacity;
    WriteGuard guard(write);
    // In the table before anything is on disk, the folder included.
    guard.enter();
    stopIfEnding();

    // Puts everything back as it was, the made folder last.
    auto undo = [&](Error error) -> Status {
        for (std::size_t i = write.count; i-- > 0;) {
            PendingFile& file = regular[i];
            if (const int lost = undoFile(file); lost != 0) {
                error.message += "; the old \"" + (file.folderPath / file.name).string() +
                                 "\" is kept as \"" + (file.folderPath / file.backup).string() +
                                 "\" (" + std::strerror(lost) + ")";
            }
        }
        removeMadeFolders(write);
        return error;
    };
    auto pathOf = [&](const PendingFile& file) {
        return file.removal ? file.folderPath / file.name : files[file.index].path;
    };
    auto fail = [&](const char* what, const PendingFile& file, int reason) -> Status {
        return undo(failure(what, pathOf(file), reason));
    };
    // Inside a folder that takes no link, what is there instead of a file
    // is said as it is, and nothing is written.
    auto refuse = [&](const fs::path& path, int reason) -> Status {
        if (reason != ELOOP && reason != ENXIO) return undo(failure("write", path, reason));
        // Appended piece by piece: GCC 12 takes a quote + string + text for
        // overlapping copies at -O3.
        std::string message(1, '"');
        message.append(path.string());
        message.append(reason == ELOOP
                           ? "\" is a symbolic link, which a write inside the output folder "
                             "never follows: nothing was written there"
                           : "\" is a FIFO, device or socket, not a file a write into the "
                             "output folder replaces: nothing was written there");
        return undo(Error{message});
    };

    if (!options.folder.empty()) {
        fs::path refused;
        if (const int reason =
                makeFolders(options.folder, options.folderLevels, options.noLinks, write, refused);
            reason != 0) {
            if (reason == ELOOP && !refused.empty()) return refuse(refused, reason);
            return undo(failure("create folder", options.folder, reason));
        }
    }
    std::vector<std::size_t> devices;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (write.inside >= 0) {
            if (files[i].path.parent_path() != options.folder) {
                return undo(failure("write", files[i].path, EXDEV));
            }
            regular[write.count].index = i;
            const int reason = locateInside(write.inside, files[i].path.filename().string(),
                                            options.folder, regular[write.count]);
            if (reason != 0) return refuse(files[i].path, reason);
            ++write.count;
            continue;
        }
        // A name that leads to a device, through /dev/stdout's magic links
        // too, is written as it is.
        struct stat info {};
        int reason = ::stat(files[i].path.c_str(), &info) == 0 && isDevice(info.st_mode) ? -1 : 0;
        if (reason == 0) {
            regular[write.count].index = i;
            reason = locate(files[i].path, regular[write.count]);
            if (reason == 0) ++write.count;
        }
        if (reason < 0) devices.push_back(i);
        if (reason > 0) return undo(failure("write", files[i].path, reason));
    }
    if (write.inside >= 0) {
        // An earlier write's files that this one does not make go with it:
        // moved aside with the others' old text and dropped at the end.
        // Records each of `names` in `folder` that is a file or a link as
        // one to take away; 0 or an errno.
        auto addRemovals = [&](int folder, const fs::path& path,
                               const std::vector<std::string>& names) {
            for (const std::string& name : names) {
                PendingFile& file = regular[write.count];
                struct stat info {};
                if (write.count == capacity || name.empty() || name.size() > NAME_MAX ||
                    name.find('/') != std::string::npos ||
                    ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
                    continue;
                }
                std::memcpy(file.name, name.c_str(), name.size() + 1);
                file.folderPath = path;
                file.index = files.size();
                file.removal = true;
                file.existed = true;
                file.old = info;
                file.folder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
                if (file.folder < 0) return errno;
                ++write.count;
            }
            return 0;
        };
        int reason = addRemovals(write.inside, options.folder, options.stale);
        if (reason == 0 && write.above >= 0) {
            reason = addRemovals(write.above, options.folder.parent_path(), options.staleAbove);
        }
        for (std::size_t k = 0; reason == 0 && k < options.staleFolders.size(); ++k) {
            const std::string& name = options.staleFolders[k];
            if (!isEntryName(name)) continue;
            const int sub =
                ::openat(write.inside, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat info {};
            if (sub < 0) continue;  // gone, or a link: not the earlier write's folder
            if (::fstat(sub, &info) == 0 && S_ISDIR(info.st_mode)) {
                reason = addRemovals(sub, options.folder / name, options.staleFolderFiles);
            }
            ::close(sub);
        }
        if (reason != 0) return undo(failure("write", options.folder, reason));
    }

    // What a killed write left in these folders goes first.
    std::vector<std::pair<dev_t, ino_t>> cleaned;
    for (std::size_t i = 0; i < write.count; ++i) {
        struct stat info {};
        if (::fstat(regular[i].folder, &info) != 0) continue;
        const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
        if (std::find(cleaned.begin(), cleaned.end(), id) != cleaned.end()) continue;
        cleaned.push_back(id);
        removeAbandoned(regular[i].folder);
    }

    for (std::size_t i = 0; i < write.count; ++i) {
        PendingFile& file = regular[i];
        if (file.removal) continue;
        int reason = fault(OutputStep::WriteTemporary, file.index);
        if (reason != 0) return fail("write", file, reason);
        stopIfEnding();
        reason = writeTemporary(file, files[file.index], options.syncEachFile);
        if (reason != 0) return fail(file.stage.load() == kIdle ? "create" : "write", file, reason);
    }
    for (const std::size_t index : devices) {
        stopIfEnding();
        if (const int reason = writeDevice(files[index].path, files[index]); reason != 0) {
            return undo(failure("write", files[index].path, reason));
        }
    }
    if (options.beforeReplacing) {
        if (Status ready = options.beforeReplacing(); !ready) return undo(Error{ready.message()});
    }
    for (std::size_t i = 0; i < write.count; ++i) {
        PendingFile& file = regular[i];
        stopIfEnding();
        if (file.existed && !file.removal) keepOld(file, fault(OutputStep::KeepOld, file.index));
    }
    for (std::size_t i = 0; i < write.count; ++i) {
        PendingFile& file = regular[i];
        int reason = file.removal ? 0 : fault(OutputStep::Replace, file.index);
        stopIfEnding();
        if (reason == 0) reason = replace(file);
        if (reason != 0) return fail(file.removal ? "remove" : "replace", file, reason);
    }
    write.committed.store(true, std::memory_order_release);
    wholeWrites.fetch_add(1, std::memory_order_acq_rel);
    for (std::size_t i = 0; i < write.count; ++i) dropBackup(regular[i]);
    // An earlier write's folder goes once nothing is left in it.
    if (write.inside >= 0) {
        for (const std::string& name : options.staleFolders) {
            if (!name.empty() && name.find('/') == std::string::npos) {
                ::unlinkat(write.inside, name.c_str(), AT_REMOVEDIR);
            }
        }
    }
    return success();
}

unsigned long wholeWritesSoFar() noexcept { return wholeWrites.load(std::memory_order_acquire); }

void undoInterruptedWrites() noexcept {
    const int saved = errno;
    ending.store(true, std::memory_order_release);
    for (std::atomic<PendingWrite*>& slot : writesInProgress) {
        // Taken out of the table, so no second call undoes it again.
        if (PendingWrite* write = slot.exchange(nullptr, std::memory_order_acq_rel)) {
            undoWrite(*write);
        }
    }
    errno = saved;
}

}  // namespace corvane

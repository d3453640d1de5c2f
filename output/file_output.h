// Output files are written whole or not at all, and writing them damages
// nothing they touch.
//
// Regular files (and names that do not exist yet) are all-or-nothing: each
// file's text goes to a short hidden temporary ".corvane-PID-XXXXXX.tmp" in
// the target's own folder. Only once every temporary is written is each old
// target kept as a hard link beside it (".corvane-PID-XXXXXX.old") and the
// temporaries renamed over the targets; if any step fails, every target is
// put back as it was and a new name that did not exist is removed again.
// A replaced file keeps its permissions and, where the system allows, its
// owner and group; a symlinked target is written through the link chain, so
// the link stays and the file it names gets the new text. A new file gets
// 0666 less the umask, as any plain create. A second hard link of a replaced
// file keeps the old text: the replacement is a new file under the name.
//
// A device, FIFO or socket target (e.g. --wav /dev/null, or a pipe to a
// player) is not a file to replace: it is written directly, as cp does, after
// every temporary is written, so a failure before that point writes nothing
// anywhere. What a device has received cannot be taken back.
//
// Interrupts: the library installs no signal handlers. A front end that
// wants Ctrl-C, kill or a closed terminal to leave no temporaries behind
// calls undoInterruptedWrites() from its own handler (see
// cli/signal_cleanup.h). The small table of writes in progress behind it is
// the library's one piece of process-wide state, because a signal handler
// can reach nothing else; it holds only pointers to the writes' own records.
// It has 64 slots, and a write waits for a free one before it touches the
// disk, so any number of threads may write at once and each is guarded.
// A front end that writes to pipes must ignore SIGPIPE (corvane-cli's main
// does): a reader going away is then a failed write, undone like any other,
// instead of the end of the process with its temporaries left behind.
// A SIGKILL cannot be caught: it may leave a hidden ".corvane-PID-XXXXXX.tmp"
// or ".old" beside a target. The next write into that folder removes them
// once no process PID is left (neither is ever the only copy of a file). On
// a filesystem without hard links, in the instant between two renames, the
// old text may be left only as ".corvane-PID-XXXXXX.was", which stays.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "output/byte_sink.h"

namespace corvane {

struct OutputFile {
    std::filesystem::path path;
    std::string content;
    // When set, the file's bytes are made by this while it is written, a
    // block at a time straight into its temporary (or its device), instead
    // of taken from `content`: a preview of any length then needs no more
    // memory than a block. Everything above holds as for `content`. The
    // producer runs once per write; a failure of its own fails the write as
    // an I/O error ("Input/output error") would.
    ByteProducer produce{};
};

Status writeFilesAtomically(const std::vector<OutputFile>& files);

// The steps of a write that can fail on their own, in the order they run for
// the whole set: every temporary, then every hard link that keeps an old
// file, then every rename.
enum class OutputStep { WriteTemporary, KeepOld, Replace };

// A way for tests to make one step fail as a full disk, a filesystem without
// hard links or a failing rename would, and to pause a write mid-way.
struct OutputFaults {
    // Called before `step` for files[index]; a nonzero errno makes the step
    // fail with that reason, as if the system had refused it.
    std::function<int(OutputStep step, std::size_t index)> before;
};

Status writeFilesAtomically(const std::vector<OutputFile>& files, const OutputFaults& faults);

struct WriteOptions {
    // A folder the files go into, made (0777 less the umask) if it is not
    // there yet, with up to `folderLevels` - 1 missing folders above it, and
    // removed again if the write fails or is interrupted: a new folder
    // appears only with its files.
    std::filesystem::path folder;
    int folderLevels = 1;
    // Runs once every temporary is written and every device has its text,
    // before the first old file is replaced; a failure there undoes the
    // write and is its result. corvane-cli writes standard output here, so
    // that a closed pipe leaves nothing renamed.
    std::function<Status()> beforeReplacing;
    OutputFaults faults;
    // The folder's own `folderLevels` names and the files in it are taken
    // as they are, never through a symbolic link: each folder is opened
    // from the one above it without following one, and a link (or a FIFO,
    // device or socket) where a folder or file should be fails the write
    // with a message that says so, writing nothing. The path above them
    // may be a link. Every file must then be directly in `folder`.
    bool noLinks = false;
    // With `noLinks`: names in `folder` of files an earlier write made that
    // this one does not. They go with this write, all or nothing: taken
    // away once its files are in place, and kept if it fails.
    std::vector<std::string> stale;
    // The same for the folder above `folder`, when `folderLevels` is 2 or
    // more: a song's folder's tune folder, say.
    std::vector<std::string> staleAbove;
    // And folders inside `folder` that an earlier write filled (the song
    // folders of a tune's folder): each of `staleFolderFiles` in them goes
    // with this write, and each such folder once nothing else is left in it.
    // A link among them is left alone.
    std::vector<std::string> staleFolders;
    std::vector<std::string> staleFolderFiles;
    // Off: each file is written without its own fsync(), for a caller that
    // syncs the whole file system once after many writes (syncfs()).
    bool syncEachFile = true;
};

Status writeFilesAtomically(const std::vector<OutputFile>& files, const WriteOptions& options);

// Removes the temporaries of every write in progress and puts each target it
// was replacing back as it was, and removes a folder it made (or leaves a
// whole set's new files once all of them are in place). Async-signal-safe:
// it only reads a fixed table of the writes in progress and calls unlinkat()
// and renameat(). Meant for a signal handler that then ends the process; a
// write it has undone does not know, and a write on another thread takes no
// further step on disk after it.
void undoInterruptedWrites() noexcept;

// How many writes of the process have had every file in place so far (one
// undoInterruptedWrites() found whole and left counts too). A signal handler
// that read it before a write tells by it whether the write is on disk.
// Async-signal-safe.
unsigned long wholeWritesSoFar() noexcept;

}  // namespace corvane

// Whole collections in one run: every tune named, and every .sid file in the
// folders named, converted in parallel into a folder of its own under the
// output folder, with one summary table at the end.
//
// Each tune runs on a machine of its own; one tune's failure never stops the
// others. The summary has a row for everything the run was asked for: a
// folder that cannot be read, or a file that vanished during the scan, is a
// row with its reason (and the exit status is 1); a FIFO, device or socket
// found in a folder is a row "skipped", never opened. Each tune's folder is
// named after its file, made safe (never empty, "." or "..", never hidden),
// so nothing is written outside the output folder, and it appears only with
// its files. Tunes of one name are told apart by their paths below the
// scanned folders, so each gets the same folder whatever the order of the
// inputs. Inside the output folder no symbolic link is followed (a link
// where a tune's folder or file goes fails that tune), and a tune's folder
// holds one run's result: an earlier run's outputs this one does not write
// go with the write. The batch syncs its file system once before it reports.
// Ctrl-C, SIGTERM or SIGHUP stop the batch: no new write starts, and the
// process ends by the signal once no write is in flight, even while tunes
// are still read (from a FIFO) or converted.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "emulation/sid_trace.h"
#include "emulation/subtune_choice.h"
#include "output/output_table.h"

namespace corvane {

struct BatchJob {
    std::vector<std::string> inputs;  // tunes and folders
    std::filesystem::path outDir;
    ConversionRequest request;  // everything but the path and the song
    // The songs of each tune: one folder per tune, or with every song one
    // folder per song inside it ("song-03").
    SubtuneChoice subtunes;
    // Written beside each tune's include file, under their batch names.
    std::vector<const OutputChoice*> outputs;
    bool strict = false;
    unsigned jobs = 0;  // 0: one per core
    std::string summaryPath;
    bool progressBar = false;  // draw a bar on `err` (a terminal)
    std::function<std::unique_ptr<TuneMachine>()> makeMachine;
    // The machine chooses one for each tune (`auto`): the summary says which
    // played it, and the CSV adds the columns machine and machine_reason.
    bool machineChosen = false;
};

// What the scan of the inputs found: a tune to convert, or a name it could
// not take, with why.
struct FoundTune {
    enum class Kind { Tune, Unreadable, Skipped };
    std::filesystem::path path;
    // The path below the folder that was scanned (as named for a file named
    // itself): what tells two tunes of one name apart on every run.
    std::filesystem::path below;
    Kind kind = Kind::Tune;
    std::string reason;  // for the others: "cannot read folder ...", "a FIFO ..."
};

// The tunes of the inputs: files as named (a FIFO too, read as cat would),
// folders searched (with their sub-folders, not following links to folders)
// for regular files ending in ".sid" in any case, in name order. Inputs that
// are neither are returned as tunes too, so their failure is reported.
std::vector<FoundTune> collectTunes(const std::vector<std::string>& inputs);

// The folder name for a tune file: its name without ".sid", with leading
// dots, separators and control characters taken out, at most 240 bytes, and
// "tune" when nothing is left.
std::string tuneFolderName(const std::filesystem::path& tune);

// Returns the exit status: 0 when every tune converted (skipped entries
// aside), 1 otherwise. An interrupted batch does not return: it ends the
// process by the signal.
int runBatch(const BatchJob& job, std::ostream& out, std::ostream& err);

}  // namespace corvane

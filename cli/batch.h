// Whole collections in one run: every tune named, and every .sid file in the
// folders named, converted in parallel into a folder of its own under the
// output folder, with one summary table at the end.
//
// Each tune runs on a machine of its own; one tune's failure never stops the
// others.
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
};

// The tunes of the inputs: files as named, folders searched (with their
// sub-folders) for files ending in ".sid" in any case, in name order.
// Inputs that are neither are returned too, so their failure is reported.
std::vector<std::filesystem::path> collectTunes(const std::vector<std::string>& inputs);

// Returns the exit status: 0 when every tune converted, 1 otherwise.
int runBatch(const BatchJob& job, std::ostream& out, std::ostream& err);

}  // namespace corvane

// The end of every run, once for both front ends: a request converted,
// `strict` applied (a warning refuses the write), each chosen output's
// bytes made, and all of them written or none (file_output.h). The report
// holds what a success line, the dialog's message and a collection's
// summary say: the conversion, the files now in place and what went to
// the stream.
//
//   RunWrite ask;
//   ask.outputs = {{&includeOutput(), "tsmsong.h"}};
//   WrittenRun run = convertAndWrite(tune, request, machine, sounds, ask);
//   if (!run.ok()) show(run.error.message);
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/result.h"
#include "conversion/conversion_run.h"
#include "output/file_output.h"
#include "output/output_table.h"

namespace corvane {

// One output of the run and where it goes.
struct RunOutput {
    const OutputChoice* output = nullptr;
    std::filesystem::path path;
    bool toStream = false;  // to RunWrite::stream instead of a file
};

struct WrittenRun;

struct RunWrite {
    std::vector<RunOutput> outputs;
    // A warning refuses the write: nothing is written.
    bool strict = false;
    // How the files are written: their folder, links, stale files, syncs.
    // `beforeReplacing` is the run's own when an output goes to the stream.
    WriteOptions write;
    // Where an output marked `toStream` goes (one at most), written whole
    // before any file is put in place, so that a stream that fails leaves
    // none; `streamName` says it in the message ("standard output").
    std::ostream* stream = nullptr;
    std::string streamName;
    // Runs once every output's bytes are made, before anything is written,
    // with the report as it will be; a failure there writes nothing and is
    // the result (RunStage::Stopped).
    std::function<Status(const WrittenRun& planned)> beforeWriting;
};

// Where a run stopped short of its files.
enum class RunStage {
    None,        // written
    Converting,  // the conversion failed
    Strict,      // a warning, with `strict`
    Making,      // an output's bytes could not be made
    Stopped,     // `beforeWriting` said no
    Writing,     // the write failed; nothing of it is left
};

struct WrittenRun {
    RunStage failedAt = RunStage::None;
    Error error;                               // why, where it failed
    std::optional<Conversion> conversion;      // once converted
    std::vector<std::filesystem::path> files;  // the files, in the order asked
    const OutputChoice* streamed = nullptr;    // what went to the stream

    bool ok() const { return failedAt == RunStage::None; }
};

// Converts `tune` as `request` asks on `machine`, then writes as `ask` says.
WrittenRun convertAndWrite(const TuneFile& tune, const ConversionRequest& request,
                           TuneMachine& machine, const TiaSoundTable& sounds, const RunWrite& ask);

// The same for a conversion already made (the dialog converts on a thread
// of its own, and plays a conversion without writing it).
WrittenRun writeConversion(Conversion conversion, const RunWrite& ask);

}  // namespace corvane
